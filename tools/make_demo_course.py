#!/usr/bin/python3
"""Makes the demo course folder for the reference server (server/README.md, "Content folder").

    /usr/bin/python3 tools/make_demo_course.py OUTPUT_DIR

OUTPUT_DIR/veltorin-demo/ receives course.json, files/ (lesson files) and img/ (pictures).
Narration comes from espeak-ng, slides are drawn by ffmpeg (drawtext with Noto Sans), lessons
are 720p H.264/AAC MP4 with the index at the front, each with a 360p baseline variant. The
result is kept: a second run does nothing unless this script changed (its hash is stored
beside the output). Takes well under a minute on two cores.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave

FONT_DIR = "/usr/share/fonts/truetype/noto"
FONT = os.path.join(FONT_DIR, "NotoSans-Regular.ttf")
FONT_BOLD = os.path.join(FONT_DIR, "NotoSans-Bold.ttf")
FPS = 25
# Silence between two narrated slides, seconds.
PAUSE = 0.7
VOICE = "en-us"
# Words per minute of the narration: a calm lecture pace.
SPEED = "165"

SCRIPT = os.path.abspath(__file__)
FOLDER = "veltorin-demo"


def ident(name, digits=24):
    """Stable lowercase hex id for a name (lesson ids are 24 digits, 12 bytes)."""
    return hashlib.sha256(("veltorin-demo:" + name).encode()).hexdigest()[:digits]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ffmpeg(*args):
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args)


def text_file(work, text):
    """drawtext reads its text from a file, so no escaping of quotes, colons or commas is needed."""
    path = os.path.join(work, "t%s.txt" % hashlib.md5(text.encode()).hexdigest()[:12])
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def draw(work, text, size, x, y, color="white", bold=False, enable=None):
    spec = "drawtext=fontfile=%s:textfile=%s:fontsize=%d:fontcolor=%s:x=%s:y=%s" % (
        FONT_BOLD if bold else FONT, text_file(work, text), size, color, x, y)
    if enable:
        spec += ":enable='%s'" % enable
    return spec


def narrate(work, name, slides):
    """One wav per slide, joined with pauses; returns (wav path, start second of every slide, length)."""
    parts, starts, frames, params = [], [], 0, None
    for i, slide in enumerate(slides):
        path = os.path.join(work, "%s-%d.wav" % (name, i))
        run("espeak-ng", "-v", VOICE, "-s", SPEED, "-w", path, slide["say"])
        with wave.open(path, "rb") as w:
            params = w.getparams()
            parts.append(w.readframes(w.getnframes()))
    rate = params.framerate
    silence = b"\0" * (int(PAUSE * rate) * params.sampwidth * params.nchannels)
    out = os.path.join(work, name + ".wav")
    with wave.open(out, "wb") as w:
        w.setparams(params)
        for data in parts:
            starts.append(frames / rate)
            w.writeframes(data + silence)
            frames += len(data) // (params.sampwidth * params.nchannels) + int(PAUSE * rate)
    return out, starts, frames / rate


def picture(work, out, width, height, background, title, subtitle="", accent="0x7722EE"):
    filters = [
        "drawbox=x=0:y=ih*0.72:w=iw:h=ih*0.06:color=%s:t=fill" % accent,
        draw(work, title, max(18, height // 9), "(w-text_w)/2", "h*0.30", bold=True),
    ]
    if subtitle:
        filters.append(draw(work, subtitle, max(12, height // 20), "(w-text_w)/2", "h*0.50", color="0xDDDDFF"))
    ffmpeg("-f", "lavfi", "-i", "color=c=%s:s=%dx%d:d=1" % (background, width, height),
           "-vf", ",".join(filters), "-frames:v", "1", out)


def waveform(work, wav, out, color):
    ffmpeg("-i", wav, "-filter_complex", "showwavespic=s=800x240:colors=%s,format=rgba" % color,
           "-frames:v", "1", out)


def video_lesson(work, name, title, slides, out_normal, out_low, background):
    """A narrated slide lesson: title band, one slide per narration part, progress bar."""
    wav, starts, length = narrate(work, name, slides)
    ends = starts[1:] + [length]
    filters = [
        "drawbox=x=0:y=0:w=iw:h=96:color=0x000000@0.35:t=fill",
        draw(work, title, 40, "48", "26", bold=True),
        draw(work, "Veltorin demo course", 24, "w-text_w-48", "36", color="0xBBBBDD"),
    ]
    for i, (slide, a, b) in enumerate(zip(slides, starts, ends)):
        when = "between(t,%.3f,%.3f)" % (a, b)
        filters.append(draw(work, slide["title"], 64, "(w-text_w)/2", "200", bold=True, enable=when))
        for j, line in enumerate(slide.get("lines", [])):
            filters.append(draw(work, line, 36, "(w-text_w)/2", str(330 + 60 * j), color="0xDDDDFF", enable=when))
        filters.append(draw(work, "%d / %d" % (i + 1, len(slides)), 24, "w-text_w-48", "h-84", color="0xBBBBDD", enable=when))
    # A moving progress bar and clock, so that playing and seeking are visible.
    filters.append("drawtext=fontfile=%s:text='%%{pts\\:hms}':fontsize=24:fontcolor=0xBBBBDD:x=48:y=h-84" % FONT)
    # The bar slides in from the left (overlay positions are evaluated on every frame).
    graph = ("[0:v]%s[slides];[slides][2:v]overlay=x='-w+W*t/%.3f':y=H-12:shortest=1,split=2[hd][sd];"
             "[sd]scale=640:360[low];[1:a]aresample=44100,asplit=2[a1][a2]") % (",".join(filters), length)
    ffmpeg("-f", "lavfi", "-i", "color=c=%s:s=1280x720:r=%d:d=%.3f" % (background, FPS, length),
           "-i", wav, "-f", "lavfi", "-i", "color=c=0x61DDFF:s=1280x12:r=%d:d=%.3f" % (FPS, length),
           "-filter_complex", graph,
           "-map", "[hd]", "-map", "[a1]", "-c:v", "libx264", "-preset", "veryfast", "-tune", "stillimage",
           "-profile:v", "high", "-pix_fmt", "yuv420p", "-g", str(2 * FPS), "-c:a", "aac", "-b:a", "128k", "-ac", "2",
           "-movflags", "+faststart", "-f", "mp4", out_normal,
           "-map", "[low]", "-map", "[a2]", "-c:v", "libx264", "-preset", "veryfast", "-tune", "stillimage",
           "-profile:v", "baseline", "-level", "3.0", "-pix_fmt", "yuv420p", "-g", str(2 * FPS), "-crf", "30",
           "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-movflags", "+faststart", "-f", "mp4", out_low)
    chapters = [{"name": s["title"], "time": int(a)} for s, a in zip(slides, starts)]
    return int(length * 1000), chapters


def audio_lesson(work, name, slides, out):
    wav, starts, length = narrate(work, name, slides)
    # A soft low tone under the voice, like a podcast bed.
    ffmpeg("-i", wav, "-f", "lavfi", "-i", "sine=frequency=110:sample_rate=44100:duration=%.3f" % length,
           "-filter_complex", "[0:a]aresample=44100[v];[1:a]volume=0.04[b];[v][b]amix=inputs=2:duration=first:normalize=0",
           "-c:a", "aac", "-b:a", "96k", "-ac", "2", "-movflags", "+faststart", "-f", "mp4", out)
    chapters = [{"name": s["title"], "time": int(a)} for s, a in zip(slides, starts)]
    return int(length * 1000), chapters


WELCOME = [
    {"title": "Welcome", "lines": ["Sound and picture, from the wire to your screen"],
     "say": "Welcome to this short course on digital sound and picture. I am glad you are here."},
    {"title": "What you will learn", "lines": ["How sound becomes numbers", "How video is compressed", "How a player puts it together"],
     "say": "You will learn how sound becomes numbers, how video is squeezed into small files, and how a player puts everything back together."},
    {"title": "How this course works", "lines": ["Short lessons, an entry quiz, a final exam"],
     "say": "Each lesson is short. Take the entry quiz before the next section, and the final exam when you are ready."},
]
SAMPLING = [
    {"title": "Sampling", "lines": ["A microphone gives a smooth voltage", "We measure it many times a second"],
     "say": "A microphone turns air pressure into a smooth voltage. To store it, we measure that voltage many thousands of times every second."},
    {"title": "Sample rate", "lines": ["44100 or 48000 samples per second", "Twice the highest frequency we hear"],
     "say": "Music is usually sampled forty four thousand one hundred or forty eight thousand times a second, a little more than twice the highest pitch we can hear."},
    {"title": "Bit depth", "lines": ["16 bits: 65536 steps", "More bits, less noise"],
     "say": "Each measurement is stored as a number. Sixteen bits give sixty five thousand steps, which keeps the noise far below the music."},
]
COMPRESSION = [
    {"title": "Why compress video?", "lines": ["Raw 720p: about 40 megabytes a second"],
     "say": "Uncompressed high definition video needs about forty megabytes every second. Nobody wants to download that."},
    {"title": "Key frames and motion", "lines": ["Key frames stand alone", "Other frames store only changes"],
     "say": "A video encoder stores a full key frame now and then. The frames in between only store what moved or changed."},
    {"title": "Profiles", "lines": ["High profile: small files", "Baseline: easy to decode on old computers"],
     "say": "The high profile gives the smallest files. The baseline profile is easier to decode, which is why every lesson also comes in a lighter version."},
]
PODCAST = [
    {"title": "From wax to bits", "say": "In this episode we travel from wax cylinders to digital files, in a little under half a minute."},
    {"title": "Tape", "say": "Magnetic tape made editing possible. Engineers literally cut and glued sound together."},
    {"title": "Digital", "say": "Digital recording stores numbers instead of grooves, so every copy is as good as the first."},
]


def build(out_dir):
    work = tempfile.mkdtemp(prefix="veltorin-demo-")
    try:
        course_dir = os.path.join(out_dir, FOLDER)
        files = os.path.join(course_dir, "files")
        img = os.path.join(course_dir, "img")
        os.makedirs(files)
        os.makedirs(img)

        def lesson_files(key):
            mid = ident(key)
            return mid, os.path.join(files, mid + ".velt"), os.path.join(files, mid + "L.velt")

        # Pictures.
        picture(work, os.path.join(img, "cover.jpg"), 960, 540, "0x3B1470", "Digital Sound and Picture", "A Veltorin demo course")
        picture(work, os.path.join(img, "welcome.jpg"), 640, 360, "0x1D1140", "Welcome")
        picture(work, os.path.join(img, "sampling.jpg"), 640, 360, "0x0E3B43", "Sampling")
        picture(work, os.path.join(img, "compression.jpg"), 640, 360, "0x43200E", "Video compression")
        picture(work, os.path.join(img, "podcast.jpg"), 640, 640, "0x2B0E43", "From wax to bits", "Podcast", accent="0xDD3377")
        picture(work, os.path.join(img, "q-waves.png"), 480, 270, "0x0E3B43", "A", "which one is louder?")
        picture(work, os.path.join(img, "q-frames.png"), 480, 270, "0x43200E", "I  P  P  P  I", "frame types")
        picture(work, os.path.join(img, "q-rate.png"), 480, 270, "0x1D1140", "48000 / s", "sample rate")

        # Lessons.
        mid1, n1, l1 = lesson_files("welcome")
        t1, ch1 = video_lesson(work, "welcome", "Welcome", WELCOME, n1, l1, "0x1D1140")
        mid2, n2, l2 = lesson_files("sampling")
        t2, ch2 = video_lesson(work, "sampling", "Sampling", SAMPLING, n2, l2, "0x0E3B43")
        mid4, n4, l4 = lesson_files("compression")
        t4, ch4 = video_lesson(work, "compression", "Video compression", COMPRESSION, n4, l4, "0x43200E")
        mid3, n3, _ = lesson_files("podcast")
        t3, ch3 = audio_lesson(work, "podcast", PODCAST, n3)
        waveform(work, os.path.join(work, "sampling.wav"), os.path.join(img, "waveform.png"), "0x61DDFF")
        waveform(work, os.path.join(work, "podcast.wav"), os.path.join(img, "podcast-wave.png"), "0xDD3377")

        size = os.path.getsize

        def question(key, desc, opts, image=None):
            q = {"_id": ident("q:" + key), "desc": desc, "opts": opts}
            if image:
                q["img"] = image
            return q

        entry_exam = ident("exam:entry")
        final_exam = ident("exam:final")
        data = [
            {"type": "seg", "_id": ident("seg:start"), "name": "شروع دوره", "desc": "<p>Start here: what the course is about.</p>", "stat": 1},
            {"type": "vid", "_id": mid1, "name": "خوش آمدید — Welcome", "desc": "<p>What you will learn and how the course works.</p>",
             "stat": 1, "time": t1, "size": [size(n1), size(l1)], "img": "welcome.jpg", "items": ch1},
            {"type": "txt", "_id": ident("txt:guide"), "name": "راهنمای دوره — Course guide", "desc": "<p>Read this first.</p>",
             "stat": 1, "time": 3, "imgs": ["waveform.png", "cover.jpg"],
             "text": "<h2>How to take this course</h2><p>Watch the lessons in order. Every lesson can be downloaded "
                     "ahead of time from its menu, in the normal or the lighter version.</p>"
                     "<p><img src=\"/img/waveform.png\" width=\"400\"></p>"
                     "<p>The picture above is the sound of the second lesson. The entry quiz unlocks the next "
                     "section; the final exam is taken online.</p><p><img src=\"/img/cover.jpg\" width=\"320\"></p>"},
            {"type": "exm", "_id": entry_exam, "name": "آزمون ورودی — Entry quiz", "desc": "<p>Three questions; 60% to pass.</p>", "stat": 1,
             "exam": {"mark": 60, "time": 5, "wait": 2, "preq": 1, "online": 0},
             "items": [
                 question("entry-1", "Which of these is a common audio sample rate?", ["48000 per second", "25 per second", "720 per second", "1 per second"], "q-rate.png"),
                 question("entry-2", "What does a key frame store?", ["A whole picture", "Only the changes", "Only the sound", "Nothing"], "q-frames.png"),
                 question("entry-3", "Why does every lesson have a lighter version?", ["For older computers", "For louder sound", "For subtitles"]),
             ]},
            {"type": "seg", "_id": ident("seg:sound"), "name": "صدا — Sound", "desc": "<p>How sound is stored.</p>", "stat": 1},
            {"type": "vid", "_id": mid2, "name": "نمونه برداری — Sampling", "desc": "<p>Sample rate and bit depth.</p>",
             "stat": 1, "time": t2, "size": [size(n2), size(l2)], "img": "sampling.jpg", "items": ch2},
            {"type": "aud", "_id": mid3, "name": "پادکست — From wax to bits", "desc": "<p>A short audio episode.</p>",
             "stat": 1, "time": t3, "size": [size(n3), 0], "img": "podcast.jpg", "items": ch3},
            {"type": "vid", "_id": ident("draft-lesson"), "name": "Draft lesson (hidden)", "desc": "", "stat": 0,
             "time": 30000, "size": [1000000, 500000]},
            {"type": "vid", "_id": ident("coming-soon"), "name": "Coming soon (not uploaded)", "desc": "", "stat": 1,
             "time": 0, "size": [0, 0]},
            {"type": "seg", "_id": ident("seg:picture"), "name": "تصویر — Picture", "desc": "<p>How video is compressed.</p>", "stat": 1},
            {"type": "vid", "_id": mid4, "name": "فشرده سازی ویدیو — Video compression", "desc": "<p>Key frames, motion and profiles.</p>",
             "stat": 1, "time": t4, "size": [size(n4), size(l4)], "img": "compression.jpg", "items": ch4},
            {"type": "dls", "_id": ident("dls:more"), "name": "منابع بیشتر — Further reading", "desc": "", "stat": 1, "time": 2,
             "imgs": ["podcast-wave.png"],
             "text": "<h2>Further reading</h2><ul><li>Sampling and the Nyquist rate</li><li>How H.264 profiles differ</li>"
                     "<li>AAC and perceptual coding</li></ul><p><img src=\"/img/podcast-wave.png\" width=\"400\"></p>"},
            {"type": "exm", "_id": final_exam, "name": "آزمون پایانی — Final exam", "desc": "<p>Online exam; a retake waits 30 minutes.</p>", "stat": 1,
             "exam": {"mark": 70, "time": 10, "wait": 30, "preq": 0, "online": 1},
             "items": [
                 question("final-1", "Which wave is louder?", ["The taller one", "The wider one", "Both the same", "Neither"], "q-waves.png"),
                 question("final-2", "Sixteen bits give how many steps?", ["65536", "16", "256", "1024"]),
                 question("final-3", "Which profile is easiest to decode?", ["Baseline", "High", "High 10", "High 4:4:4"]),
                 question("final-4", "What do the frames between key frames store?", ["What changed", "A full picture", "The sound", "Chapter marks"], "q-frames.png"),
             ]},
            {"type": "seg", "_id": ident("seg:draft"), "name": "Draft section (hidden)", "desc": "", "stat": 0},
        ]
        with open(SCRIPT, "rb") as f:
            version = int(hashlib.sha256(f.read()).hexdigest()[:12], 16)
        access = ident("access", 32)
        course = {
            "lid": ident("licence"), "cid": ident("course"), "access": access,
            # The script's hash: a changed course has a new stamp, so the program refreshes it.
            "stamp": version, "refresh_status": 0,
            "info": {"_id": ident("course"), "name": "صدا و تصویر دیجیتال — Digital Sound and Picture",
                     "desc": "<p>A short course on how sound and video become files, and how a player brings them back.</p>"
                             "<p>Four lessons, two reading pages, an entry quiz and an online final exam.</p>",
                     "img": "cover.jpg", "access": access},
            "data": data,
            "exams": {final_exam: {"wait": 0, "retake": 30 * 60}},
        }
        with open(os.path.join(course_dir, "course.json"), "w", encoding="utf-8") as f:
            json.dump(course, f, ensure_ascii=False, indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_demo_course.py OUTPUT_DIR")
    out = os.path.abspath(sys.argv[1])
    with open(SCRIPT, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    stamp = os.path.join(out, ".script-sha256")
    if os.path.isfile(stamp) and open(stamp).read().strip() == digest and os.path.isdir(os.path.join(out, FOLDER)):
        print("demo course up to date: %s" % os.path.join(out, FOLDER))
        return
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    fresh = tempfile.mkdtemp(prefix=".demo-content-", dir=parent)
    try:
        build(fresh)
        with open(os.path.join(fresh, ".script-sha256"), "w") as f:
            f.write(digest + "\n")
        shutil.rmtree(out, ignore_errors=True)
        os.rename(fresh, out)
    except subprocess.CalledProcessError as e:
        shutil.rmtree(fresh, ignore_errors=True)
        sys.exit("make_demo_course: %s failed: %s" % (e.cmd[0], e.stderr.decode(errors="replace").strip()))
    except BaseException:
        shutil.rmtree(fresh, ignore_errors=True)
        raise
    print("demo course made: %s" % os.path.join(out, FOLDER))


if __name__ == "__main__":
    main()

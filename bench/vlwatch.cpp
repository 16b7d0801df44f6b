// The benchmark's one clock: starts a player and watches the X server's screen every few
// milliseconds for what it is waiting for, so every player's first picture, load and seek is
// timed the same way, on this process's clock, from the moment it launches the player or
// sends it a command. Not a test, and no part of the program.
//
//   vlwatch [--socket PATH] [--stdin] STEP... -- COMMAND [ARG...]
//
// Steps run in order once COMMAND is started (the clock's zero is its launch):
//   --look WHAT     poll the screen until WHAT is on it; prints "watch WHAT ms=N polls=K", N since
//                   the zero (-1 when it did not come within kLookTimeoutMs), K the screen grabs
//   --sleep MS      wait
//   --send TEXT     write TEXT and a newline to the player (its stdin with --stdin, else the
//                   Unix socket PATH, connected on first use), and take that moment as the zero
//   --quit TEXT     after the steps, send TEXT, then end the player if it has not ended
//   --term          after the steps, end the player at once (one that takes no commands)
// Without --quit or --term the player runs to its own end. Its stdout and stderr pass through.
// WHAT is one of
//   picture         the benchmark's test pattern (ffmpeg's testsrc2): at least five of its six
//                   colour bars each cover kBarShare of the screen's samples
//   colour:RRGGBB   that colour covers kColourShare of the samples (the seek lesson's marker
//                   frames are filled with one colour)
//   change          kChangeShare of the samples differ from the screen at the zero (a window
//                   painted where there was the root window's background)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// Every few milliseconds: finer than a frame period, coarse enough that a grab of the whole
// 1920x1080 screen leaves the players most of the two cores.
constexpr int kPollMs = 4;
// A player that shows nothing within this long has failed; the run goes on.
constexpr int kLookTimeoutMs = 30000;
// Every kStride-th pixel in both directions: 32 400 samples on 1920x1080, plenty for shares.
constexpr int kStride = 8;
// A 900x600 window on the 1920x1080 screen holds about a quarter of the samples, and each of
// testsrc2's bars a sixth of the picture: 1 % is well below a bar, well above any chrome.
constexpr double kBarShare = 0.01;
constexpr double kColourShare = 0.10;
constexpr double kChangeShare = 0.05;
// Per channel: what a colour may move through YUV 4:2:0 and back.
constexpr int kTolerance = 48;
// The player gets this long to quit by itself before it is ended.
constexpr int kQuitWaitMs = 5000;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point zero) { return std::chrono::duration<double, std::milli>(Clock::now() - zero).count(); }

struct Rgb {
    int r, g, b;
};

bool near(const Rgb &a, const Rgb &b)
{
    return std::abs(a.r - b.r) <= kTolerance && std::abs(a.g - b.g) <= kTolerance && std::abs(a.b - b.b) <= kTolerance;
}

class ScreenGrab
{
public:
    bool open()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        const int screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, screen);
        m_width = DisplayWidth(m_display, screen);
        m_height = DisplayHeight(m_display, screen);
        if (XShmQueryExtension(m_display)) {
            m_image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen), ZPixmap,
                                      nullptr, &m_shm, m_width, m_height);
            if (m_image) {
                m_shm.shmid = shmget(IPC_PRIVATE, m_image->bytes_per_line * m_image->height, IPC_CREAT | 0600);
                m_shm.shmaddr = m_image->data = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
                m_shm.readOnly = False;
                XShmAttach(m_display, &m_shm);
                XSync(m_display, False);
                shmctl(m_shm.shmid, IPC_RMID, nullptr); // gone with the last detach, even if we are killed
            }
        }
        return true;
    }

    // The samples of the screen now.
    std::vector<Rgb> grab()
    {
        std::vector<Rgb> out;
        XImage *image = m_image;
        if (image)
            XShmGetImage(m_display, m_root, image, 0, 0, AllPlanes);
        else
            image = XGetImage(m_display, m_root, 0, 0, m_width, m_height, AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.reserve((m_width / kStride + 1) * (m_height / kStride + 1));
        for (int y = kStride / 2; y < m_height; y += kStride)
            for (int x = kStride / 2; x < m_width; x += kStride) {
                const unsigned long p = XGetPixel(image, x, y);
                out.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
            }
        if (image != m_image)
            XDestroyImage(image);
        return out;
    }

private:
    Display *m_display = nullptr;
    Window m_root = 0;
    int m_width = 0, m_height = 0;
    XImage *m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

bool isPicture(const std::vector<Rgb> &s)
{
    static const Rgb bars[] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};
    int counts[6] = {};
    for (const Rgb &p : s)
        for (int i = 0; i < 6; ++i)
            if (near(p, bars[i])) {
                ++counts[i];
                break;
            }
    int present = 0;
    for (int c : counts)
        present += c >= kBarShare * s.size();
    return present >= 5;
}

bool isColour(const std::vector<Rgb> &s, const Rgb &c)
{
    size_t n = 0;
    for (const Rgb &p : s)
        n += near(p, c);
    return n >= kColourShare * s.size();
}

bool isChanged(const std::vector<Rgb> &s, const std::vector<Rgb> &before)
{
    if (before.size() != s.size())
        return false;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        n += std::abs(s[i].r - before[i].r) + std::abs(s[i].g - before[i].g) + std::abs(s[i].b - before[i].b) > 24;
    return n >= kChangeShare * s.size();
}

struct Step {
    enum Kind { Look, Sleep, Send } kind;
    std::string arg;
};
} // namespace

int main(int argc, char *argv[])
{
    std::vector<Step> steps;
    std::string socketPath, quitText;
    bool toStdin = false, terminate = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--stdin" || a == "--term") {
            (a == "--stdin" ? toStdin : terminate) = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const std::string v = argv[++i];
        if (a == "--socket")
            socketPath = v;
        else if (a == "--look")
            steps.push_back({Step::Look, v});
        else if (a == "--sleep")
            steps.push_back({Step::Sleep, v});
        else if (a == "--send")
            steps.push_back({Step::Send, v});
        else if (a == "--quit")
            quitText = v;
    }
    if (i >= argc) {
        fprintf(stderr, "usage: vlwatch [--socket PATH] [--stdin] [--look WHAT | --sleep MS | --send TEXT]... [--quit TEXT | --term] "
                        "-- COMMAND [ARG...]\n");
        return 2;
    }
    ScreenGrab screen;
    if (!screen.open()) {
        fprintf(stderr, "vlwatch: no X display\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    // The screen before the player, for "change" looks at the launch.
    std::vector<Rgb> before = screen.grab();
    int toChild[2] = {-1, -1};
    if (toStdin && pipe(toChild) != 0)
        return 2;
    Clock::time_point zero = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (toStdin) {
            dup2(toChild[0], 0);
            close(toChild[0]);
            close(toChild[1]);
        }
        execvp(argv[i], argv + i);
        _exit(127);
    }
    if (toStdin)
        close(toChild[0]);

    int sock = -1;
    const auto send = [&](const std::string &text) {
        const std::string line = text + "\n";
        if (toStdin)
            return write(toChild[1], line.data(), line.size()) == ssize_t(line.size());
        for (int tries = 0; sock < 0 && tries < 1000; ++tries) { // the player makes its socket at start-up
            sock = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
            if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                close(sock);
                sock = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return sock >= 0 && write(sock, line.data(), line.size()) == ssize_t(line.size());
    };

    for (const Step &step : steps) {
        if (step.kind == Step::Sleep) {
            std::this_thread::sleep_for(std::chrono::milliseconds(atoi(step.arg.c_str())));
        } else if (step.kind == Step::Send) {
            before = screen.grab();
            if (!send(step.arg))
                fprintf(stderr, "vlwatch: could not send \"%s\"\n", step.arg.c_str());
            zero = Clock::now();
        } else {
            Rgb colour{};
            const bool wantColour = step.arg.rfind("colour:", 0) == 0;
            if (wantColour) {
                const unsigned long c = strtoul(step.arg.c_str() + 7, nullptr, 16);
                colour = {int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff)};
            }
            double found = -1;
            int polls = 0;
            auto next = Clock::now();
            while (msSince(zero) < kLookTimeoutMs) {
                const double at = msSince(zero);
                const std::vector<Rgb> s = screen.grab();
                ++polls;
                const bool seen = wantColour ? isColour(s, colour) : step.arg == "change" ? isChanged(s, before) : isPicture(s);
                if (seen) {
                    found = at; // the grab's start: the screen held it then
                    break;
                }
                if (waitpid(child, nullptr, WNOHANG) == child) {
                    fprintf(stderr, "vlwatch: the player ended first\n");
                    break;
                }
                next += std::chrono::milliseconds(kPollMs);
                std::this_thread::sleep_until(next);
            }
            printf("watch %s ms=%.0f polls=%d\n", step.arg.c_str(), found, polls);
            fflush(stdout);
        }
    }

    int status = 0;
    if (!quitText.empty() || terminate) {
        if (terminate)
            kill(child, SIGTERM);
        else
            send(quitText);
        const auto end = Clock::now() + std::chrono::milliseconds(kQuitWaitMs);
        while (Clock::now() < end && waitpid(child, &status, WNOHANG) != child)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (kill(child, 0) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    } else {
        waitpid(child, &status, 0);
    }
    if (sock >= 0)
        close(sock);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

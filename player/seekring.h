#pragma once
#include <functional>

// The loading ring of a long exact seek: shown (Loading 0) once the seek has decoded for
// longer than the notice delay without reaching its target, closed (Loading 1) when it lands,
// the lesson ends or the job stops. Engine thread only, like everything it holds.
class SeekRing
{
public:
    // loading sends the Loading signal with a fraction (0 shows the ring, 1 closes it).
    explicit SeekRing(std::function<void(double)> loading) : m_loading(std::move(loading)) {}

    // A new play job: no seek under way, no ring.
    void reset();
    // An exact seek began at wall seconds (one that replaces a seek still on its way keeps
    // the ring that one showed).
    void began(double wall) { m_began = wall; }
    // The seek is still decoding towards its target, noticeMs after it began or later.
    void progressed(double wall, int noticeMs);
    // The seek landed, or what it decoded towards ended: the ring closes if it shows.
    void end();
    // Something else closed the ring (the end of a wait for data) or took its place (the
    // error view): it is not closed again.
    void forget() { m_shown = false; }

private:
    // Engine thread only.
    std::function<void(double)> m_loading;
    double m_began = -1; // wall seconds the seek under way began; negative: none
    bool m_shown = false;
};

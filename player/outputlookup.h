#pragma once
#include <future>

#include "player/player.h"

class Config;

// The sound output's lookup: asking the sound server for its devices takes tens of
// milliseconds, so a play job starts it as it opens its file, on a thread of its own, and
// takes it when it opens the sound. Engine thread only.
class OutputLookup
{
public:
    // The sound's channels looked up for ahead (a lesson's sound is stereo as a rule; other
    // sound looks up its own once its channels are known).
    static constexpr int kLikelyChannels = 2;

    // The choice reads only the settings and the sound server, which is safe off this thread.
    void start(const Player *player, const Config *config)
    {
        m_lookup = std::async(std::launch::async, [player, config] { return player->chooseOutput(*config, kLikelyChannels); });
    }
    // The output for channels: the lookup's when it fits them, otherwise looked up now.
    Player::Output take(const Player *player, const Config &config, int channels)
    {
        if (m_lookup.valid()) {
            const Player::Output likely = m_lookup.get();
            if (channels == kLikelyChannels)
                return likely;
        }
        return player->chooseOutput(config, channels);
    }
    // Waits for a lookup still running (a job that ended before its sound opened).
    void forget() { m_lookup = {}; }

private:
    std::future<Player::Output> m_lookup;
};

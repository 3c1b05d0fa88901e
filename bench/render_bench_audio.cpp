// Writes the long files `make bench-render` measures orvel-render on (they are generated, not
// committed): a programme of kicks, a bass line, noise bursts and a pad, 16-bit PCM, every
// channel a little different.
//
//   render_bench_audio OUT SECONDS RATE CHANNELS

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Builds the programme in blocks of 4096 frames. Each frame's time comes from its absolute index
// and the noise state is carried along, so the sound runs on across block borders. Exits with 2 on
// a wrong argument count, 1 when the file can't be opened or written.
int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s OUT SECONDS RATE CHANNELS\n", argv[0]);
        return 2;
    }

    const double seconds = std::atof (argv[2]);
    const int rate = std::atoi (argv[3]), channels = std::atoi (argv[4]);
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open (argv[1], SFM_WRITE, &info);
    if (sf == nullptr || seconds <= 0.0 || rate <= 0 || channels <= 0)
    {
        std::fprintf (stderr, "cannot write %s: %s\n", argv[1], sf_strerror (nullptr));
        return 1;
    }

    const double twoPi = 6.283185307179586;
    const double notes[] { 55.0, 55.0, 65.41, 73.42, 49.0, 55.0, 82.41, 73.42 };
    const long long frames = (long long) (seconds * rate);
    std::vector<short> block ((size_t) (4096 * channels));
    unsigned noise = 1;

    for (long long start = 0; start < frames; start += 4096)
    {
        // The last block is cut to what is left: 10000 frames go out as 4096, 4096 and 1808.
        const int n = (int) std::min<long long> (4096, frames - start);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (start + i) / rate;
            const double beat = std::fmod (t, 0.5);
            // Restarts every half second, its frequency term falling from 140 towards 50 Hz as the
            // level decays.
            const double kick = std::exp (-beat * 18.0) * std::sin (twoPi * (50.0 + 90.0 * std::exp (-beat * 40.0)) * beat);
            noise = noise * 1664525u + 1013904223u;
            const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
            // The quarter-second offset puts the bursts halfway between the kicks.
            const double snare = std::exp (-std::fmod (t + 0.25, 0.5) * 30.0) * white;
            // One note a second, repeating after eight: at 10.5 s, 10 % 8 picks 65.41 Hz.
            const double bass = 0.35 * std::sin (twoPi * notes[(int) t % 8] * t);
            for (int c = 0; c < channels; ++c)
            {
                const double pad = 0.08 * std::sin (twoPi * (220.0 + 30.0 * c) * t);
                const double v = 0.6 * kick + (0.2 + 0.02 * c) * snare + bass + pad;
                // Limited before scaling, so the rounded value stays within -32767 to 32767 and
                // fits a short.
                block[(size_t) (i * channels + c)] = (short) std::lrint (32767.0 * std::fmax (-1.0, std::fmin (1.0, 0.8 * v)));
            }
        }
        if (sf_writef_short (sf, block.data(), n) != n)
        {
            std::fprintf (stderr, "cannot write all of %s\n", argv[1]);
            sf_close (sf);
            return 1;
        }
    }

    return sf_close (sf) == 0 ? 0 : 1;
}

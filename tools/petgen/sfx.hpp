// The five sounds, synthesised: PCM WAV, 44,100 Hz, 16 bits, two channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petgen {

struct Sound {
  std::string file;  // "bark.wav"
  double seconds;    // total length
  double onset;      // seconds of silence before the sound is heard
};
const std::vector<Sound>& sounds();

// The complete file contents of a sound.
std::vector<uint8_t> synth_wav(const Sound& sound);

}  // namespace petgen

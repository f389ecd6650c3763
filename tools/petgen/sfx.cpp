/*
 * Synthesises five sound effects as complete WAV files. Each voice builds its sound sample by
 * sample from harmonics of a moving pitch weighted by formant curves, plus resonator-shaped noise,
 * under an envelope. synth_wav picks the voice by file name, normalises and fades it, places it
 * after the silent onset, and writes a 16-bit stereo header.
 */
#include "sfx.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace petgen {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A small fixed-seed generator, so that every run writes the same bytes.
class Noise {
 public:
  explicit Noise(uint32_t seed) : s_(seed) {}
  double next() {  // -1..1
    // Xorshift step; the low 24 bits over 2^23 give -1 for 0 and just under 1 for 0xffffff. A zero
    // state would stay zero, and every seed used here is nonzero.
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return (s_ & 0xffffff) / double(0x800000) - 1.0;
  }

 private:
  uint32_t s_;
};

// Two-pole resonator (band-pass) for shaping noise.
class Resonator {
 public:
  Resonator(double freq, double bandwidth) { tune(freq, bandwidth); }
  void tune(double freq, double bandwidth) {
    // Wider bandwidth gives a smaller pole radius r, and freq sets the pole angle; g = 1 - r
    // scales the input. Example: 900 Hz wide gives r ≈ 0.938 and g ≈ 0.062. Retuning keeps y1_ and
    // y2_, so per-sample retuning stays continuous.
    double r = std::exp(-kPi * bandwidth / kRate);
    a1_ = 2 * r * std::cos(2 * kPi * freq / kRate);
    a2_ = -r * r;
    g_ = 1 - r;
  }
  double step(double x) {
    double y = g_ * x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_ = 0, a2_ = 0, g_ = 0, y1_ = 0, y2_ = 0;
};

double formant_gain(double f, const double* centres, const double* widths, const double* gains, int n) {
  // The 0.02 floor keeps harmonics between formants faintly audible; a harmonic one width from a
  // centre gets that formant's gain × e^-1 ≈ 0.37.
  double g = 0.02;
  for (int i = 0; i < n; ++i) {
    double d = (f - centres[i]) / widths[i];
    g += gains[i] * std::exp(-d * d);
  }
  return g;
}

double env_ad(double t, double attack, double decay) {
  // Both pieces equal 1 at t = attack, so the curve has no step.
  if (t < 0) return 0;
  if (t < attack) return std::sin(0.5 * kPi * t / attack);
  return std::exp(-(t - attack) / decay);
}

// Each voice returns samples of the sound itself (starting at its audible onset).
std::vector<double> bark(int n) {
  std::vector<double> out(n, 0.0);
  Noise noise(0x5eed01);
  Resonator breath(1400, 900);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double f0 = 330 + 230 * std::exp(-t / 0.05);  // a quick downward yelp
    // Pitch is accumulated into phase rather than computed as f0 × t, so the glide stays
    // continuous.
    phase += 2 * kPi * f0 / kRate;
    double env = env_ad(t, 0.006, 0.075) * (t < 0.2 ? 1.0 : std::exp(-(t - 0.2) / 0.02));
    static const double fc[] = {850, 1750, 2900}, fw[] = {380, 520, 700}, fg[] = {1.0, 0.6, 0.25};
    double v = 0;
    for (int k = 1; k <= 14; ++k) v += formant_gain(k * f0, fc, fw, fg, 3) * std::sin(k * phase) / std::sqrt(k);
    double rough = 1 + 0.25 * std::sin(2 * kPi * 55 * t);
    v = v * rough + 0.8 * breath.step(noise.next()) * 6;
    out[i] = v * env;
  }
  return out;
}

std::vector<double> meow(int n) {
  std::vector<double> out(n, 0.0);
  Noise noise(0x5eed02);
  Resonator breath(2500, 1500);
  double phase = 0;
  double len = double(n) / kRate;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double u = t / len;
    // Pitch: up, then a long fall ("mi-aaow").
    double f0 = u < 0.3 ? 560 + 300 * std::sin(0.5 * kPi * u / 0.3) : 860 - 380 * std::pow((u - 0.3) / 0.7, 1.2);
    f0 *= 1 + 0.012 * std::sin(2 * kPi * 6 * t);
    phase += 2 * kPi * f0 / kRate;
    // Formants move from a closed "m" through "i" to "ao".
    double a = std::clamp(u / 0.25, 0.0, 1.0), b = std::clamp((u - 0.25) / 0.5, 0.0, 1.0);
    double f1 = 350 + 150 * a + 350 * b, f2 = 1200 + 1100 * a - 1200 * b;
    double fc[] = {f1, f2, 3200}, fw[] = {260, 420, 700}, fg[] = {1.0, 0.55 + 0.2 * a, 0.2};
    double v = 0;
    for (int k = 1; k <= 10; ++k) v += formant_gain(k * f0, fc, fw, fg, 3) * std::sin(k * phase) / k;
    // A 20 ms rise, a cosine fade over the last quarter, and a swell from 0.75 to 1 over the first
    // 40%.
    double env = std::min(1.0, t / 0.02) * (u < 0.75 ? 1.0 : std::cos(0.5 * kPi * (u - 0.75) / 0.25));
    env *= 0.75 + 0.25 * std::sin(kPi * std::min(1.0, u / 0.4));
    out[i] = (v + 0.6 * breath.step(noise.next())) * env;
  }
  return out;
}

std::vector<double> pelican(int n) {
  std::vector<double> out(n, 0.0);
  Noise noise(0x5eed03);
  Resonator clack(2200, 1200);
  double phase = 0;
  double len = double(n) / kRate;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double u = t / len;
    // A low, rough honk that rises a little and fades...
    double f0 = 150 + 50 * std::sin(kPi * std::min(1.0, u / 0.6));
    phase += 2 * kPi * f0 / kRate;
    static const double fc[] = {620, 1250, 2500}, fw[] = {300, 450, 800}, fg[] = {1.0, 0.7, 0.3};
    double v = 0;
    for (int k = 1; k <= 18; ++k) v += formant_gain(k * f0, fc, fw, fg, 3) * std::sin(k * phase) / std::sqrt(k);
    double rasp = 0.6 + 0.4 * std::sin(2 * kPi * 28 * t);
    // Past u = 0.6 the fade runs in seconds, (u - 0.6) × len, with a 60 ms constant.
    double env = std::min(1.0, t / 0.012) * (u < 0.6 ? 1.0 : std::exp(-(u - 0.6) * len / 0.06));
    // ...over a clatter of the bill.
    double clatter = 0;
    double period = 0.055;
    double since = std::fmod(t, period);
    // One burst every 55 ms, each dying with a 6 ms constant, only in the first 0.62 s; later the
    // resonator still steps but adds nothing.
    if (t < 0.62) clatter = std::exp(-since / 0.006) * clack.step(noise.next()) * 9;
    else clack.step(noise.next());
    out[i] = v * rasp * env * 0.8 + clatter;
  }
  return out;
}

std::vector<double> jumping(int n) {
  std::vector<double> out(n, 0.0);
  Noise noise(0x5eed04);
  Resonator whoosh(900, 700);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double f = 260 + 700 * (1 - std::exp(-t / 0.07));  // a rising "boing"
    phase += 2 * kPi * f / kRate;
    double env = env_ad(t, 0.004, 0.07);
    // The whoosh centre sweeps 600 → 3000 Hz over the first 0.2 s.
    whoosh.tune(600 + 2400 * std::min(1.0, t / 0.2), 900);
    out[i] = (std::sin(phase) + 0.3 * std::sin(2 * phase)) * env + 3 * whoosh.step(noise.next()) * env_ad(t, 0.01, 0.06);
  }
  return out;
}

std::vector<double> landing(int n) {
  std::vector<double> out(n, 0.0);
  Noise noise(0x5eed05);
  Resonator thud(180, 200);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    double t = double(i) / kRate;
    double f = 55 + 70 * std::exp(-t / 0.02);
    phase += 2 * kPi * f / kRate;
    double env = env_ad(t, 0.002, 0.03);
    out[i] = std::sin(phase) * env + 4 * thud.step(noise.next()) * env_ad(t, 0.001, 0.012);
  }
  return out;
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xff);
  b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

}  // namespace

const std::vector<Sound>& sounds() {
  static const std::vector<Sound> list = {{"bark.wav", 0.348, 0.046},
                                          {"meow.wav", 0.650, 0.019},
                                          {"pelican.wav", 0.836, 0.066},
                                          {"jumping.wav", 0.255, 0.020},
                                          {"landing.wav", 0.116, 0.007}};
  return list;
}

std::vector<uint8_t> synth_wav(const Sound& s) {
  int total = static_cast<int>(std::lround(s.seconds * kRate));
  int lead = static_cast<int>(std::lround(s.onset * kRate));
  // Only the audible part is synthesised. Example: bark is lround(0.348 × 44100) = 15347 samples
  // with lead 2029, so n = 13318.
  int n = total - lead;
  std::vector<double> voice;
  if (s.file == "bark.wav") voice = bark(n);
  else if (s.file == "meow.wav") voice = meow(n);
  else if (s.file == "pelican.wav") voice = pelican(n);
  else if (s.file == "jumping.wav") voice = jumping(n);
  else if (s.file == "landing.wav") voice = landing(n);
  else throw std::runtime_error("unknown sound " + s.file);
  // Normalise to -3 dBFS and end every sound with a short fade, so nothing clicks.
  double peak = 1e-9;
  for (double v : voice) peak = std::max(peak, std::fabs(v));
  // 0.707 puts the peak near -3 dBFS; the 1e-9 floor keeps a silent voice from dividing by zero.
  double gain = 0.707 / peak;
  // kRate / 200 = 220 samples (5 ms), or all of n if shorter; the last fade samples ramp linearly
  // from 1 down to 1/fade.
  int fade = std::min(n, kRate / 200);
  std::vector<int16_t> pcm(total, 0);
  for (int i = 0; i < n; ++i) {
    double v = voice[i] * gain;
    if (i >= n - fade) v *= double(n - i) / fade;
    pcm[lead + i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
  }
  std::vector<uint8_t> b;
  // Four bytes per frame, two 16-bit channels; the RIFF size counts the 36 header bytes after it
  // plus data.
  uint32_t data = static_cast<uint32_t>(total) * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  // Two channels, byte rate 44100 × 4 = 176400, block align 4, 16 bits.
  put16(b, 2);
  put32(b, kRate);
  put32(b, kRate * 4);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data);
  // Each sample is written twice, so both channels are identical.
  for (int16_t v : pcm) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v));
  }
  return b;
}

}  // namespace petgen

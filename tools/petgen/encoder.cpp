/*
 * Encoder streams frames into an ffmpeg child process through a pipe, and ffmpeg writes a
 * temporary file next to the target path. The constructor spawns the process, frame writes one
 * whole frame, and finish closes the pipe, waits for ffmpeg and renames the temporary file into
 * place. If finish is never reached, the destructor closes the pipe, reaps the child and deletes
 * the partial output.
 */
#include "encoder.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace petgen {

Encoder::Encoder(const std::string& path, int width, int height, const std::vector<int>& keyframes)
    : path_(path), tmp_(path + ".part.webm") {
  std::string expr = "expr:";
  // Builds the keyframe expression; e.g. {0, 30} gives expr:eq(n,0)+eq(n,30), which is true on
  // exactly those frame numbers.
  for (size_t i = 0; i < keyframes.size(); ++i) expr += (i ? "+eq(n," : "eq(n,") + std::to_string(keyframes[i]) + ")";
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "bgra",
                                   "-s", std::to_string(width) + "x" + std::to_string(height),
                                   "-r", "24", "-i", "-",
                                   "-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "34",
                                   "-deadline", "realtime", "-cpu-used", "6", "-row-mt", "1", "-threads", "1",
                                   "-g", "24", "-force_key_frames", expr,
                                   "-fflags", "+bitexact", "-flags:v", "+bitexact", "-an", tmp_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipefd[2];
  // Close-on-exec, so that no other encoder started meanwhile inherits this pipe and keeps it open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child reads the pipe's read end as standard input, and both original descriptors are
  // closed in the child after the dup.
  posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
  posix_spawn_file_actions_addclose(&fa, pipefd[1]);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  pid_t pid;
  int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent keeps only the write end.
  close(pipefd[0]);
  if (rc != 0) {
    close(pipefd[1]);
    throw std::runtime_error("cannot start ffmpeg");
  }
  pid_ = pid;
  fd_ = pipefd[1];
}

Encoder::~Encoder() {
  // pid_ stays positive only when finish has not reaped the child; the partial file is then
  // removed.
  if (fd_ >= 0) close(fd_);
  if (pid_ > 0) {
    int st;
    waitpid(pid_, &st, 0);
    std::remove(tmp_.c_str());
  }
}

void Encoder::frame(const std::vector<uint8_t>& bgra) {
  size_t off = 0;
  while (off < bgra.size()) {
    // write may accept only part of the frame, so the loop continues until every byte is sent and
    // retries after EINTR.
    ssize_t n = write(fd_, bgra.data() + off, bgra.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("ffmpeg stopped reading " + path_);
    }
    off += static_cast<size_t>(n);
  }
}

void Encoder::finish() {
  // Closing the pipe gives ffmpeg end of input so it can complete the file and exit. finish must
  // be called at most once.
  close(fd_);
  fd_ = -1;
  int st = 0;
  waitpid(pid_, &st, 0);
  pid_ = -1;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::remove(tmp_.c_str());
    throw std::runtime_error("ffmpeg failed on " + path_);
  }
  // The rename happens only after a clean exit, so the target path never holds a partial encode.
  if (std::rename(tmp_.c_str(), path_.c_str()) != 0) throw std::runtime_error("cannot move " + path_ + " into place");
}

}  // namespace petgen

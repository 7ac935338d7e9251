// Measures how fast payload items decipher and shows that memory does not
// grow with an item's size: makes an item of the given size, deciphers its
// entry plainly (file source -> decryptor -> file sink) and then installs it
// with DecipherItemFile, printing throughput and the peak resident memory.
//
//   bench_payload WORK_FOLDER SIZE_MB
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "package/file_ops.h"
#include "package/payload_item.h"

namespace {

constexpr char kPassphrase[] = "bench-passphrase";

// ru_maxrss is the peak resident set of the whole process so far, in KiB on Linux, so the figure
// never falls and each reading covers everything since the program started.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Fills the file from a generator with a fixed seed, so each run of the same size writes the same
// bytes; each pass refills 8192 words (64 KiB) and writes only what is left, so 1 MB takes 16 full
// passes.
void WriteRandomFile(const std::string& path, std::uint64_t size) {
  package::File file = package::File::CreateReplacing(path);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(8192);
  std::uint64_t left = size;
  while (left > 0) {
    for (auto& word : chunk) word = random();
    const std::size_t bytes = left < chunk.size() * 8 ? static_cast<std::size_t>(left) : chunk.size() * 8;
    if (!file.Write(chunk.data(), bytes)) throw package::PackageError("cannot write " + path);
    left -= bytes;
  }
  if (!file.Close()) throw package::PackageError("cannot write " + path);
}

// Copies the content of `from` into `to`; failing to open either file, to copy or to close the
// target throws one PackageError naming both paths.
void CopyWhole(const std::string& from, const std::string& to) {
  package::File source = package::File::OpenRead(from);
  package::File target = package::File::CreateReplacing(to);
  if (!source.IsOpen() || !target.IsOpen() || !package::CopyContent(source, target) || !target.Close())
    throw package::PackageError("cannot copy " + from + " to " + to);
}

// Wall-clock seconds from a steady clock, so the figures include time spent waiting on the disk.
template <class Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_payload WORK_FOLDER SIZE_MB\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Text that is not a number gives 0 from strtoull.
  const std::uint64_t megabytes = std::strtoull(argv[2], nullptr, 10);
  const double size = static_cast<double>(megabytes) * 1024 * 1024;
  const std::string source = package::JoinPath(folder, "bench.bin");
  const std::string entry = package::JoinPath(folder, "bench.cry");
  const std::string installEntry = package::JoinPath(folder, "install.cry");
  const std::string plain = package::JoinPath(folder, "plain.rec");
  const std::string temp = package::JoinPath(folder, "xxx.tmp");

  try {
    WriteRandomFile(source, megabytes * 1024 * 1024);
    // Taken after the random file is written, so the baseline already holds the peak of that work.
    const long startKiB = PeakResidentKiB();
    const double made = Seconds([&] { package::MakePayloadItem(source, 0, kPassphrase, entry); });
    package::RemoveFile(source);
    const double plainTime = Seconds([&] {
      // The plain route, with the entry deciphered straight into `plain`, is timed as the
      // reference for DecipherItemFile.
      if (!package::DecipherEntry(entry, plain, kPassphrase))
        throw package::PackageError("does not decipher");
    });
    package::RemoveFile(plain);
    // The install runs on a copy of the entry.
    CopyWhole(entry, installEntry);
    bool installed = false;
    // The item installs under the source's name beside the temporary file.
    const double installTime = Seconds(
        [&] { installed = DecipherItemFile(installEntry, temp, kPassphrase, package::ItemFolders{}); });
    // Same path as `source`, which was removed right after making the item, so a file here comes
    // from the install.
    const std::string installedPath = package::JoinPath(folder, "bench.bin");
    const std::int64_t installedSize = package::FileSize(installedPath);
    package::RemoveFile(installedPath);
    package::RemoveFile(entry);
    // The install counts only with a true result and exactly the original byte count.
    if (!installed || installedSize != static_cast<std::int64_t>(megabytes * 1024 * 1024)) {
      std::fprintf(stderr, "bench_payload: the item did not install\n");
      return 1;
    }
    // Equal to megabytes; the rates below divide it by wall-clock seconds.
    const double mib = size / (1024 * 1024);
    std::printf("item of %llu MB\n", static_cast<unsigned long long>(megabytes));
    std::printf("  making the item           %7.1f MB/s\n", mib / made);
    std::printf("  plain deciphering         %7.1f MB/s\n", mib / plainTime);
    std::printf("  DecipherItemFile          %7.1f MB/s (decipher, copy, digest)\n", mib / installTime);
    std::printf("  peak resident memory      %7ld KiB (%ld KiB before the item work)\n", PeakResidentKiB(),
                startKiB);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_payload: %s\n", error.what());
    return 1;
  }
}

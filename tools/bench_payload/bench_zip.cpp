// The ZIP stage of the install on its own, natively and on one thread: how
// long ZipReader::ReadEntry takes to read an entry (deciphering, inflating,
// CRC) into a receiver that keeps nothing, next to minizip's own reading of
// the same entry (unzReadCurrentFile with the password, 64 KiB at a time,
// the CRC checked at unzCloseCurrentFile), and the deciphering routine alone
// over 256 MB in memory. Prints seconds per 256 MB.
//
//   bench_zip PACKAGE ENTRY PASSWORD   an entry of an existing archive
//   bench_zip WORK_FOLDER              first makes an archive there with an
//                                      entry of 256 MB of random bytes,
//                                      deflated and encrypted as the
//                                      packaging tool writes items
#include <unzip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/file_ops.h"
#include "package/traditional_cipher.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"

namespace {

constexpr std::uint64_t k256MB = 256ull * 1024 * 1024;

template <class Work>
double Seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteRandomFile(const std::string& path, std::uint64_t size) {
  package::File file = package::File::CreateReplacing(path);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(8192);
  for (std::uint64_t left = size; left > 0;) {
    for (auto& word : chunk) word = random();
    const std::size_t bytes = left < chunk.size() * 8 ? static_cast<std::size_t>(left) : chunk.size() * 8;
    if (!file.Write(chunk.data(), bytes)) throw package::PackageError("cannot write " + path);
    left -= bytes;
  }
  if (!file.Close()) throw package::PackageError("cannot write " + path);
}

struct MinizipCloser {
  void operator()(void* archive) const noexcept { unzClose(archive); }
};

// minizip's reading of the entry; returns the bytes read.
std::uint64_t ReadThroughMinizip(const std::string& archivePath, const std::string& entry,
                                 const std::string& password) {
  std::unique_ptr<void, MinizipCloser> archive(unzOpen64(archivePath.c_str()));
  if (!archive || unzLocateFile(archive.get(), entry.c_str(), 2) != UNZ_OK)
    throw package::PackageError("minizip does not find " + entry);
  unz_file_info64 info;
  unzGetCurrentFileInfo64(archive.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0);
  const bool encrypted = (info.flag & 1) != 0;
  if (unzOpenCurrentFile3(archive.get(), nullptr, nullptr, 0, encrypted ? password.c_str() : nullptr) !=
      UNZ_OK)
    throw package::PackageError("minizip does not open " + entry);
  std::vector<char> buffer(package::ZipReader::kChunkSize);
  std::uint64_t total = 0;
  for (;;) {
    const int read = unzReadCurrentFile(archive.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
    if (read < 0) throw package::PackageError("minizip does not read " + entry);
    if (read == 0) break;
    total += static_cast<std::uint64_t>(read);
  }
  if (unzCloseCurrentFile(archive.get()) != UNZ_OK || total != info.uncompressed_size)
    throw package::PackageError("the entry does not check out through minizip");
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr,
                 "usage: bench_zip PACKAGE ENTRY PASSWORD\n"
                 "       bench_zip WORK_FOLDER\n");
    return 2;
  }
  try {
    std::string archive;
    std::string entry;
    std::string password;
    if (argc == 4) {
      archive = argv[1];
      entry = argv[2];
      password = argv[3];
    } else {
      const std::string folder = argv[1];
      const std::string source = package::JoinPath(folder, "bench.bin");
      archive = package::JoinPath(folder, "bench.zip");
      entry = "bench.cry";
      password = "bench-archive-password";
      WriteRandomFile(source, k256MB);
      const double made = Seconds([&] {
        package::ZipWriter writer(archive);
        writer.AddFile(entry, source, password);
        writer.Close();
      });
      package::RemoveFile(source);
      std::printf("made %s in %.1f s\n", archive.c_str(), made);
    }

    package::ZipReader reader(archive);
    std::uint64_t size = 0;
    const double readerTime = Seconds([&] {
      size = 0;
      reader.ReadEntry(entry, password, [&](const char*, std::size_t piece) { size += piece; });
    });
    std::uint64_t minizipSize = 0;
    const double minizipTime = Seconds([&] { minizipSize = ReadThroughMinizip(archive, entry, password); });
    if (size != minizipSize) throw package::PackageError("the two readings differ in size");

    std::vector<unsigned char> piece(256 * 1024, 0x5A);
    package::TraditionalCipher cipher(password);
    const double cipherTime = Seconds([&] {
      for (std::uint64_t done = 0; done < k256MB; done += piece.size())
        cipher.Decrypt(piece.data(), piece.size());
    });

    const double per256 = static_cast<double>(k256MB) / static_cast<double>(size > 0 ? size : 1);
    std::printf("entry %s: %llu bytes\n", entry.c_str(), static_cast<unsigned long long>(size));
    std::printf("  ZipReader::ReadEntry            %7.2f s  %7.2f s per 256 MB\n", readerTime,
                readerTime * per256);
    std::printf("  minizip's unzReadCurrentFile    %7.2f s  %7.2f s per 256 MB\n", minizipTime,
                minizipTime * per256);
    std::printf("  TraditionalCipher::Decrypt alone                %7.2f s per 256 MB\n", cipherTime);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_zip: %s\n", error.what());
    return 1;
  }
}

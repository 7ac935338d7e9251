// The floor of the install benchmark: how long the cipher library's own
// class, natively and on one thread, takes to decipher one payload item
// from file to file.
//
//   bench_floor extract PACKAGE.ilb SECRETS ITEM FOLDER   writes FOLDER/ITEM.cry
//   bench_floor time ENTRY SECRETS OUTPUT                 prints seconds=...
//   bench_floor stages PACKAGE.ilb SECRETS ITEM SCRATCH    prints the stages
//
// `stages` measures, on one thread, the processor time that each stage of an
// install spends on the item's entry, scaled to 256 MB: the ZIP stage (the
// archive read as the unzip engine reads it: reads, traditional decryption,
// inflate, CRC), the block cipher (DES-EDE2 in CBC), the authentication code
// (HMAC-SHA1), the content digest (MD5) and writing the file (into SCRATCH,
// removed afterwards). One line of key=value figures.
//
// The archive password and the item passphrase come from the package
// build's secrets file. Run by scripts/bench-install.sh.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/des.h>
#include <cryptopp/files.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "package/zip_reader.h"
#include "package_settings.h"

namespace {

int Extract(const std::string& package, const std::string& secretsFile, const std::string& item,
            const std::string& folder) {
  const cvppack::Secrets secrets = cvppack::Secrets::Read(secretsFile);
  package::ZipReader archive(package);
  archive.ExtractEntry(item + ".cry", secrets.Get("archive_password"), folder,
                       package::ExistingFile::Replace);
  return 0;
}

int Time(const std::string& entry, const std::string& secretsFile, const std::string& output) {
  const cvppack::Secrets secrets = cvppack::Secrets::Read(secretsFile);
  const std::string& passphrase = secrets.Get("item_passphrase");
  const auto start = std::chrono::steady_clock::now();
  CryptoPP::FileSource source(
      entry.c_str(), true,
      new CryptoPP::LegacyDecryptorWithMAC(reinterpret_cast<const CryptoPP::byte*>(passphrase.data()),
                                           passphrase.size(), new CryptoPP::FileSink(output.c_str(), true),
                                           /*throwException=*/true),
      /*binary=*/true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds=%.3f\n", seconds);
  return 0;
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <class Work>
double ProcessorSeconds(Work work) {
  const double start = ThreadSeconds();
  work();
  return ThreadSeconds() - start;
}

// Runs `step` over the given number of bytes, a buffer of 1 MiB at a time.
template <class Step>
void OverBytes(std::uint64_t size, std::vector<CryptoPP::byte>& buffer, Step step) {
  for (std::uint64_t done = 0; done < size; done += buffer.size())
    step(buffer.data(),
         static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done)) & ~std::size_t{7});
}

int Stages(const std::string& packagePath, const std::string& secretsFile, const std::string& item,
           const std::string& scratch) {
  const cvppack::Secrets secrets = cvppack::Secrets::Read(secretsFile);
  package::ZipReader archive(packagePath);
  std::uint64_t size = 0;
  const double zip = ProcessorSeconds([&] {
    archive.ReadEntry(item + ".cry", secrets.Get("archive_password"),
                      [&](const char*, std::size_t piece) { size += piece; });
  });
  if (size == 0) throw package::PackageError("the entry is empty");

  std::vector<CryptoPP::byte> buffer(1u << 20, 0x5A);
  const CryptoPP::byte key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const CryptoPP::byte iv[8] = {};
  CryptoPP::CBC_Mode<CryptoPP::DES_EDE2>::Decryption cbc(key, sizeof key, iv);
  const double des = ProcessorSeconds([&] {
    OverBytes(size, buffer, [&](CryptoPP::byte* data, std::size_t n) { cbc.ProcessData(data, data, n); });
  });
  CryptoPP::HMAC<CryptoPP::SHA1> mac(key, sizeof key);
  const double hmac = ProcessorSeconds(
      [&] { OverBytes(size, buffer, [&](CryptoPP::byte* data, std::size_t n) { mac.Update(data, n); }); });
  CryptoPP::Weak::MD5 md5;
  const double digest = ProcessorSeconds(
      [&] { OverBytes(size, buffer, [&](CryptoPP::byte* data, std::size_t n) { md5.Update(data, n); }); });
  double write = 0;
  {
    package::File file = package::File::CreateReplacing(scratch);
    if (!file.IsOpen()) throw package::PackageError("cannot create " + scratch);
    write = ProcessorSeconds([&] {
      OverBytes(size, buffer, [&](CryptoPP::byte* data, std::size_t n) {
        if (!file.Write(data, n)) throw package::PackageError("cannot write " + scratch);
      });
      if (!file.Close()) throw package::PackageError("cannot write " + scratch);
    });
  }
  package::RemoveFile(scratch);

  const double per256 = 256.0 * 1024 * 1024 / static_cast<double>(size);
  std::printf("zip_s=%.3f des_s=%.3f hmac_s=%.3f md5_s=%.3f write_s=%.3f\n", zip * per256, des * per256,
              hmac * per256, digest * per256, write * per256);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "extract" && argc == 6) return Extract(argv[2], argv[3], argv[4], argv[5]);
    if (command == "time" && argc == 5) return Time(argv[2], argv[3], argv[4]);
    if (command == "stages" && argc == 6) return Stages(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr,
                 "usage: bench_floor extract PACKAGE.ilb SECRETS ITEM FOLDER\n"
                 "       bench_floor time ENTRY SECRETS OUTPUT\n"
                 "       bench_floor stages PACKAGE.ilb SECRETS ITEM SCRATCH\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_floor: %s\n", error.what());
    return 1;
  }
}

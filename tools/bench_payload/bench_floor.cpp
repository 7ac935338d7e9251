// The floor of the install benchmark: how long the cipher library's own
// class, natively and on one thread, takes to decipher one payload item
// from file to file.
//
//   bench_floor extract PACKAGE.ilb SECRETS ITEM FOLDER   writes FOLDER/ITEM.cry
//   bench_floor time ENTRY SECRETS OUTPUT                 prints seconds=...
//
// The archive password and the item passphrase come from the package
// build's secrets file. Run by scripts/bench-install.sh.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/default.h>
#include <cryptopp/files.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "extract" && argc == 6) return Extract(argv[2], argv[3], argv[4], argv[5]);
    if (command == "time" && argc == 5) return Time(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: bench_floor extract PACKAGE.ilb SECRETS ITEM FOLDER\n"
                 "       bench_floor time ENTRY SECRETS OUTPUT\n");
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_floor: %s\n", error.what());
    return 1;
  }
}

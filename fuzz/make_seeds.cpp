// Makes the seed corpus of the fuzz targets with the product's own writers,
// under the fixed secrets of fuzz_support.h:
//   fuzz_make_seeds <corpus folder>
// writes <corpus folder>/<target>/<seed> for the five targets. The seeds in
// fuzz/corpus were made with it, apart from zip_reader/infozip-*, archives of
// Info-ZIP (`zip -0 -P` for a stored entry, `zip -P ... -` for one with a
// data descriptor); run it again after changing the secrets.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "package/hidden_text.h"
#include "package/item_record.h"
#include "package/payload_item.h"
#include "package/zip_writer.h"

namespace {

namespace fs = std::filesystem;

// Corpus root from the command line; Seed writes below it.
std::string corpus;
// Scratch folder for the writers' inputs and outputs; the helpers reuse fixed names in it.
std::string work;

// create_directories throws on failure, which reaches the catch in main; a failed write aborts
// through FUZZ_CHECK instead.
void Seed(const char* target, const std::string& name, std::string_view bytes) {
  const fs::path folder = fs::path(corpus) / target;
  fs::create_directories(folder);
  fuzz::WriteBytes((folder / name).string(), bytes);
}

// FileDigest takes a path, so the content goes through a work file first.
std::string Digest(std::string_view content) {
  const std::string path = package::JoinPath(work, "digest");
  fuzz::WriteBytes(path, content);
  return package::FileDigest(path);
}

// Header bytes as they stand, also for broken headers.
std::string RawHeader(unsigned char kind, std::string_view name, std::string_view digest) {
  // Writes any name and digest as given, so seeds can carry headers that break the rules. The
  // layout is the one ReadRecordHeader reads: kind, name length, name, digest length, digest, with
  // each length one byte. Example: kind 0, "vur2.exe" and 16 digits make 1+1+8+1+16 = 27 bytes.
  return std::string(1, static_cast<char>(kind)) + static_cast<char>(name.size()) + std::string(name) +
         static_cast<char>(digest.size()) + std::string(digest);
}

// A complete record: the header with the content's real digest, followed by the content.
std::string Record(unsigned char kind, std::string_view name, std::string_view content) {
  return package::EncodeItemHeader(kind, name, Digest(content)) + std::string(content);
}

void ItemHeaderSeeds() {
  const std::string content = "Cantavia Player II PRO\r\n";
  Seed("item_header", "destination", Record(0, "vur2.exe", content));
  Seed("item_header", "windows", Record(1, "cvp2.ini", content));
  Seed("item_header", "system", Record(2, "cvpfilter.ax", content));
  Seed("item_header", "manual", Record(3, "manual.htm", ""));
  // A kind outside 1 to 3 picks the destination folder, as kind 0 does.
  Seed("item_header", "other-kind", Record(0xC8, "readme.txt", "x"));
  Seed("item_header", "device-name", RawHeader(0, "LPT1.txt", Digest(content)) + content);
  Seed("item_header", "short-digest", RawHeader(0, "vur2.exe", "0123456789abcdef") + content);
  // The first 20 bytes are the kind, the name length, eight name bytes, the digest length and nine
  // digest digits, so the header ends inside the digest.
  Seed("item_header", "cut-off", RawHeader(0, "vur2.exe", Digest(content)).substr(0, 20));
}

void HiddenTextSeeds() {
  Seed("hidden_text", "empty", MakeHiddenText("", fuzz::kTextPassphrase));
  Seed("hidden_text", "product", MakeHiddenText("Cantavia Player II PRO", fuzz::kTextPassphrase));
  std::string spaced;
  for (const char c : MakeHiddenText("sample-archive-8Qz", fuzz::kTextPassphrase)) {
    spaced += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    // Lower-case digits with a space after every eight characters exercise the hidden_text
    // target's dropping of non-digits and its case rule. Trace: the sizes 8 and 17 leave remainder
    // 8, so a space follows each.
    if (spaced.size() % 9 == 8) spaced += ' ';
  }
  Seed("hidden_text", "lower-spaced", spaced);
  // Made under another passphrase, so the fixed one refuses it.
  Seed("hidden_text", "other-passphrase", MakeHiddenText("Cantavia", "Other#7"));
}

void ZipReaderSeeds() {
  const std::string player = package::JoinPath(work, "player");
  const std::string text = package::JoinPath(work, "text");
  fuzz::WriteBytes(player, std::string(300, 'P') + "layer");
  fuzz::WriteBytes(text, "Cantavia Player II PRO\r\n");

  // The writer lives in its own block, so it is destroyed before the archive is read back.
  const auto archive = [&](const char* name, auto&& add) {
    const std::string path = package::JoinPath(work, "archive.zip");
    {
      package::ZipWriter writer(path);
      add(writer);
      writer.Close();
    }
    Seed("zip_reader", name, fuzz::ReadBytes(path));
  };
  archive("encrypted", [&](package::ZipWriter& writer) {
    writer.AddFile("vur2.cry", player, fuzz::kArchivePassword);
    writer.AddFile("readme.cry", text, fuzz::kArchivePassword);
  });
  archive("plain", [&](package::ZipWriter& writer) { writer.AddFile("readme.txt", text, ""); });
  archive("folders-and-case", [&](package::ZipWriter& writer) {
    writer.AddFile("sub/dir/Readme.txt", text, "");
    writer.AddFile("README.TXT", player, fuzz::kArchivePassword);
  });
  archive("device-name", [&](package::ZipWriter& writer) { writer.AddFile("nul.txt", text, ""); });
  // An archive with no entries.
  archive("empty", [](package::ZipWriter&) {});

  // Entries across several of minizip's pieces in the fuzz tree (1 KiB):
  // bytes that do not compress, enciphered; a text that inflates to several
  // steps of output; an empty entry, enciphered.
  const std::string noise = package::JoinPath(work, "noise");
  const std::string lines = package::JoinPath(work, "lines");
  const std::string nothing = package::JoinPath(work, "nothing");
  std::string noiseBytes;
  // A fixed linear congruential sequence starting from 7 and wrapping modulo 2^32. Keeping the top
  // byte gives the same 6000 bytes on every run.
  for (std::uint32_t x = 7; noiseBytes.size() < 6000;) {
    x = x * 1103515245u + 12345u;
    noiseBytes += static_cast<char>(x >> 24);
  }
  std::string lineBytes;
  // Each line carries the length so far, so no two lines are alike.
  while (lineBytes.size() < 7000)
    lineBytes += "Cantavia Player II PRO " + std::to_string(lineBytes.size()) + "\r\n";
  fuzz::WriteBytes(noise, noiseBytes);
  fuzz::WriteBytes(lines, lineBytes);
  fuzz::WriteBytes(nothing, "");
  archive("pieces", [&](package::ZipWriter& writer) {
    writer.AddFile("noise.cry", noise, fuzz::kArchivePassword);
    writer.AddFile("lines.txt", lines, "");
    writer.AddFile("nothing.cry", nothing, fuzz::kArchivePassword);
  });
}

void PayloadItemSeeds() {
  const std::string content = "Cantavia Player II PRO\r\n";
  // Records get a leading byte 1; the made entries below get a byte 0.
  const auto record = [](std::string_view bytes) { return std::string(1, '\1') + std::string(bytes); };
  Seed("payload_item", "record-destination", record(Record(0, "vur2.exe", content)));
  Seed("payload_item", "record-windows", record(Record(1, "cvp2.ini", content)));
  Seed("payload_item", "record-system", record(Record(2, "cvpfilter.ax", content)));
  Seed("payload_item", "record-manual", record(Record(3, "manual.htm", content)));
  // A header with no content after it.
  Seed("payload_item", "record-read-only",
       record(package::EncodeItemHeader(0, "readonly.dat", Digest("a file the install cannot replace"))));
  Seed("payload_item", "record-temp-file", record(Record(0, "cvpinst.tmp", content)));
  Seed("payload_item", "record-named-manual", record(Record(0, "manual", content)));
  // Holds the digest of other bytes than the content.
  Seed("payload_item", "record-wrong-digest",
       record(package::EncodeItemHeader(0, "vur2.exe", Digest("other")) + content));
  // ".." fails NameAllowed.
  Seed("payload_item", "record-bad-name", record(RawHeader(3, "..", Digest(content)) + content));

  const std::string source = package::JoinPath(work, "vur2.exe");
  const std::string entry = package::JoinPath(work, "entry");
  fuzz::WriteBytes(source, content);
  package::MakePayloadItem(source, 0, fuzz::kItemPassphrase, entry);
  // The same source is made into an entry under the item passphrase and then under one the targets
  // do not use.
  Seed("payload_item", "entry", std::string(1, '\0') + fuzz::ReadBytes(entry));
  package::MakePayloadItem(source, 0, "another passphrase", entry);
  Seed("payload_item", "entry-other-passphrase", std::string(1, '\0') + fuzz::ReadBytes(entry));
}

// First byte: the case and the feeding (see parallel_decipher_fuzz.cpp).
void ParallelDecipherSeeds() {
  const std::string plain = "Cantavia Player II PRO\r\n";
  const auto plainCase = [](unsigned char mode, unsigned char repeats, unsigned char flip, unsigned position,
                            unsigned char cut, const std::string& plain) {
    // Six head bytes in the order the parallel_decipher target reads them: mode, repeats, flip,
    // position low byte, position high byte, cut.
    return std::string{static_cast<char>(mode),          static_cast<char>(repeats),
                       static_cast<char>(flip),          static_cast<char>(position & 0xFF),
                       static_cast<char>(position >> 8), static_cast<char>(cut)} +
           plain;
  };
  // 255 repeats of 1600 bytes: past the first three chunks.
  std::string longPlain;
  while (longPlain.size() < 1600) longPlain += plain;
  // Mode 0x03: the plain case, bits 1-2 give 2 threads, and bits 3-7 are zero, so pieces are 1
  // byte.
  Seed("parallel_decipher", "small", plainCase(0x03, 0, 0, 0, 0, plain));
  // Mode 0xFB: 2 threads and pieces of 1 + 31 * 4099 = 127070 bytes.
  Seed("parallel_decipher", "chunks", plainCase(0xFB, 255, 0, 0, 0, longPlain));
  // Mode 0x13: 2 threads and pieces of 1 + 2 * 4099 = 8199 bytes; position 0xFFFF is taken modulo
  // the cipher size.
  Seed("parallel_decipher", "chunks-damaged", plainCase(0x13, 200, 0x20, 0xFFFF, 0, longPlain));
  // Mode 0x05: 3 threads and 1-byte pieces, with 0x40 xored in at byte 9.
  Seed("parallel_decipher", "damaged-key-check", plainCase(0x05, 0, 0x40, 9, 0, plain));
  Seed("parallel_decipher", "damaged-last-block", plainCase(0x05, 0, 0x01, 0xFFFF, 0, plain));
  // Mode 0x07: 4 threads, the text repeated 4 times, and 5 bytes cut off the end.
  Seed("parallel_decipher", "cut", plainCase(0x07, 3, 0, 0, 5, plain));

  const std::string source = package::JoinPath(work, "vur2.exe");
  const std::string entry = package::JoinPath(work, "entry");
  fuzz::WriteBytes(source, plain);
  package::MakePayloadItem(source, 0, fuzz::kItemPassphrase, entry);
  // Mode 0x02 has bit 0 clear, so the entry is deciphered as it stands, with 2 threads and 1-byte
  // pieces.
  Seed("parallel_decipher", "cipher-text", std::string(1, '\x02') + fuzz::ReadBytes(entry));
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 for wrong usage, 1 for a thrown error.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  corpus = argv[1];
  // The work folder lies under the scratch root and is removed with it at a normal exit.
  work = fuzz::FreshFolder("seeds");
  try {
    ItemHeaderSeeds();
    HiddenTextSeeds();
    ZipReaderSeeds();
    PayloadItemSeeds();
    ParallelDecipherSeeds();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_make_seeds: %s\n", error.what());
    return 1;
  }
  std::printf("seeds written to %s\n", corpus.c_str());
  return 0;
}

// vantrex-report-images: writes the images that once made vantrex-info's
// reports run to gigabytes, into FOLDER:
// - shared-chain.d88: 64 small disks whose every track leads into one chain
//   of 65,534 records (about 1 MB);
// - chain-entries.d88: 16 such disks entering the chain at different records;
// - sparse-chain.d88: one disk whose 164 tracks all walk one chain of 65,535
//   records of 16,400 data bytes each (a sparse file of about 1 GiB);
// - zero-tracks.d88: 80 tracks, and entries 80..83 pointing at zero bytes.
//
// Usage: vantrex-report-images FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "builder.h"
#include "d88_layout.h"
#include "hostile_images.h"

namespace d88 = vantrex::d88;
namespace builder = vantrex::builder;

namespace {

constexpr int kSparseFillerData = 16400;

bool writeSparseChain(const std::string& path) {
    constexpr std::int64_t kRecordBytes = d88::kRecordHeaderSize + kSparseFillerData;
    const std::int64_t size = d88::kDiskHeaderSize + builder::kLongestChain * kRecordBytes;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    builder::Bytes header(d88::kDiskHeaderSize, 0);
    for (int t = 0; t < d88::kMaxTracks; ++t) {
        builder::putU32(header, d88::kTrackTableOffset + d88::kTrackEntrySize * t,
                        d88::kDiskHeaderSize);
    }
    builder::putU32(header, d88::kDiskSizeOffset, static_cast<std::uint32_t>(size));
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    // Only the headers are written: the data between them stays a hole.
    builder::Bytes record(d88::kRecordHeaderSize, 0);
    record[d88::kRecordC] = 0xFF;
    builder::putU16(record, d88::kRecordSectorCount, builder::kLongestChain);
    builder::putU16(record, d88::kRecordDataSize, kSparseFillerData);
    for (int i = 0; i < builder::kLongestChain; ++i) {
        record[d88::kRecordR] = static_cast<std::uint8_t>(i);
        out.seekp(static_cast<std::streamoff>(d88::kDiskHeaderSize + i * kRecordBytes));
        out.write(reinterpret_cast<const char*>(record.data()),
                  static_cast<std::streamsize>(record.size()));
    }
    // The last record's data ends the file.
    out.seekp(static_cast<std::streamoff>(size - 1));
    out.put('\0');
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: vantrex-report-images FOLDER\n", stderr);
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    namespace hostile = vantrex::builder::hostile;
    constexpr int kEntryStride = 200;
    const bool ok =
        builder::writeFile((folder / "shared-chain.d88").string(),
                           hostile::disksIntoOneChain(vantrex::DiskImage::kMaxDisks, 0)) &&
        builder::writeFile((folder / "chain-entries.d88").string(),
                           hostile::disksIntoOneChain(16, kEntryStride)) &&
        builder::writeFile((folder / "zero-tracks.d88").string(), hostile::zeroFilledTracks()) &&
        writeSparseChain((folder / "sparse-chain.d88").string());
    if (!ok) {
        std::fprintf(stderr, "vantrex-report-images: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}

#include "text_report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extraction_plan.h"
#include "id_text.h"
#include "name_text.h"
#include "plan_check.h"
#include "track_check.h"
#include "track_listing.h"

using vantrex::DiskImage;

namespace {

// The usual names of the media type byte's values.
struct MediaName {
    int type;
    const char* name;
};
constexpr MediaName kMediaNames[] = {
    {0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"},
};

// Wide enough for the longest output name, DRIVER.BIN.
constexpr std::size_t kFileColumn = 11;

// Track indexes go up to 163: three columns keep the lines aligned.
constexpr std::size_t kTrackColumn = 3;

std::string padded(int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    return std::string(digits.size() < width ? width - digits.size() : 0, ' ') + digits;
}

std::string hexByte(int value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[(value >> 4) & 0x0F] + kDigits[value & 0x0F];
}

void writeMediaType(ReportSink& sink, int type) {
    sink << "media " << hexByte(type);
    for (const MediaName& media : kMediaNames) {
        if (media.type == type) {
            sink << " (" << media.name << ')';
        }
    }
}

void writeTuple(ReportSink& sink, const SectorId& id) { sink << IdText(id, '(', ",", ')').view(); }

void writeDiskLine(DiskImage& image, int disk, ReportSink& sink) {
    sink << "disk " << disk << ": offset " << image.diskOffset(disk);
    if (!image.selectDisk(disk)) {
        sink << ", header cannot be read\n";
        return;
    }
    sink << ", size " << image.diskSize() << ", name \"" << nameText(image.diskName()) << "\", ";
    writeMediaType(sink, image.mediaType());
    sink << '\n';
}

void writeFindings(ReportSink& sink, const std::vector<Duplicate>& duplicates,
                   const std::vector<DataSizeFinding>& sizes, bool sizesPartial) {
    std::string_view separator = " -- ";
    for (const Duplicate& duplicate : duplicates) {
        sink << separator << "duplicate ";
        writeTuple(sink, duplicate.id);
        sink << " x" << duplicate.times << " (only the first is read)";
        separator = "; ";
    }
    for (const DataSizeFinding& finding : sizes) {
        sink << separator;
        writeTuple(sink, finding.id);
        switch (finding.kind) {
            case DataSizeFinding::Kind::kShort:
                sink << " reads " << finding.delivered << " of "
                     << (kBaseSectorLength << finding.id.n) << " B";
                break;
            case DataSizeFinding::Kind::kLong:
                sink << " holds more than " << (kBaseSectorLength << finding.id.n) << " B";
                break;
            case DataSizeFinding::Kind::kNoSizeCode:
                sink << " has no sector size (N above " << kLargestSizeCode << ')';
                break;
        }
        separator = "; ";
    }
    if (sizesPartial) {
        sink << separator << "data sizes checked for the first "
             << DataSizeCheck::kMaxCheckedRecords << " records only";
    }
}

void writeTrackLine(DiskImage& image, int track, const TrackListing& listing,
                    DataSizeCheck& sizeCheck, ReportSink& sink) {
    const int count = listing.count();
    sink << "  track " << padded(track, kTrackColumn) << ": " << count
         << (count == 1 ? " record, " : " records, ");
    RegularRun run;
    const bool regular = findRegularRun(listing, run);
    if (regular) {
        sink << "C " << run.c << " H " << run.h << " R " << run.firstR;
        if (run.lastR != run.firstR) {
            sink << '-' << run.lastR;
        }
        sink << " N " << run.n;
        if (run.n <= kLargestSizeCode) {
            sink << " (" << (kBaseSectorLength << run.n) << " B)";
        }
    } else {
        sink << "IDs (C,H,R,N)";
        for (int i = 0; i < count && sink.ok(); ++i) {
            sink << ' ';
            writeTuple(sink, listing.id(i));
        }
    }
    // R counting up in a regular run leaves no room for a duplicate.
    const std::vector<Duplicate> duplicates =
        regular ? std::vector<Duplicate>() : findDuplicates(listing);
    writeFindings(sink, duplicates, sizeCheck.run(image, track, listing),
                  count > DataSizeCheck::kMaxCheckedRecords);
    sink << '\n';
}

void writeTracks(DiskImage& image, int disk, ReportSink& sink) {
    sink << "\ntracks of disk " << disk << " (track index: records, sector IDs):\n";
    bool any = false;
    if (image.selectDisk(disk)) {
        TrackListing listing;
        DataSizeCheck sizeCheck;
        for (int track = 0; track < DiskImage::kTrackCount && sink.ok(); ++track) {
            if (listing.list(image, track) > 0) {
                writeTrackLine(image, track, listing, sizeCheck, sink);
                any = true;
            }
        }
    }
    if (!any) {
        sink << "  no track lists a record\n";
    }
}

void writePlanCheck(DiskImage& image, ReportSink& sink) {
    sink << "\nvantrex's files from disk 0 (bytes delivered of bytes wanted):\n";
    for (int output = 0; output < vantrex::plan::kOutputCount; ++output) {
        const WindowCheck check = checkWindow(image, output);
        const vantrex::plan::Window& window = check.window;
        const std::string_view name = window.name;
        sink << "  " << name
             << std::string(name.size() < kFileColumn ? kFileColumn - name.size() : 1, ' ')
             << "track " << padded(window.track, kTrackColumn) << " C " << window.c << " H "
             << window.h << " R " << window.r << ": " << check.delivered << " of " << window.length;
        if (check.isShort) {
            const SectorId& id = check.missing;
            sink << ", stopped at track " << check.missingTrack << " C " << id.c << " H " << id.h
                 << " R " << id.r << " N " << id.n;
        }
        sink << '\n';
    }
}

}  // namespace

void writeTextReport(DiskImage& image, int disk, ReportSink& sink) {
    if (image.diskCount() == 0) {
        sink << "no disks: the image holds no complete disk header\n";
    }
    for (int i = 0; i < image.diskCount() && sink.ok(); ++i) {
        writeDiskLine(image, i, sink);
    }
    writeTracks(image, disk, sink);
    writePlanCheck(image, sink);
}

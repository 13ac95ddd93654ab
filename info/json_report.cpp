#include "json_report.h"

#include <string>
#include <string_view>

#include "extraction_plan.h"
#include "id_text.h"
#include "name_text.h"
#include "plan_check.h"
#include "track_listing.h"

using vantrex::DiskImage;

namespace {

constexpr int kFirstUnescaped = 0x20;

// A JSON string of UTF-8 text: quotes and backslashes escaped, and control
// characters as \u00XX.
void writeString(ReportSink& sink, std::string_view text) {
    constexpr char kDigits[] = "0123456789abcdef";
    sink << '"';
    for (const char c : text) {
        const int byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            sink << '\\' << c;
        } else if (byte < kFirstUnescaped) {
            sink << "\\u00" << kDigits[byte >> 4] << kDigits[byte & 0x0F];
        } else {
            sink << c;
        }
    }
    sink << '"';
}

void writeId(ReportSink& sink, const SectorId& id) { sink << IdText(id, '[', ", ", ']').view(); }

void writeTracks(DiskImage& image, ReportSink& sink) {
    TrackListing listing;
    std::string_view separator = "\n";
    sink << '[';
    for (int track = 0; track < DiskImage::kTrackCount && sink.ok(); ++track) {
        const int count = listing.list(image, track);
        if (count == 0) {
            continue;
        }
        sink << separator << "      {\"track\": " << track << ", \"ids\": [";
        for (int i = 0; i < count && sink.ok(); ++i) {
            if (i > 0) {
                sink << ", ";
            }
            writeId(sink, listing.id(i));
        }
        sink << "]}";
        separator = ",\n";
    }
    sink << (separator == "\n" ? "]" : "\n    ]");
}

void writeDisk(DiskImage& image, int disk, ReportSink& sink) {
    sink << "    {\"index\": " << disk << ", \"offset\": " << image.diskOffset(disk);
    // A header that can no longer be read (the file shrank since it was
    // opened) shows as size 0, media type -1 and an empty name.
    image.selectDisk(disk);
    const std::string_view name = image.diskName();
    sink << ", \"size\": " << image.diskSize() << ", \"media_type\": " << image.mediaType()
         << ", \"name\": ";
    writeString(sink, nameText(name));
    sink << ", \"name_hex\": ";
    writeString(sink, hexBytes(name));
    sink << ", \"tracks\": ";
    writeTracks(image, sink);
    sink << '}';
}

void writePlanEntry(DiskImage& image, int output, ReportSink& sink) {
    const WindowCheck check = checkWindow(image, output);
    const vantrex::plan::Window& window = check.window;
    sink << "    {\"file\": ";
    writeString(sink, window.name);
    sink << ", \"track\": " << window.track << ", \"c\": " << window.c << ", \"h\": " << window.h
         << ", \"r\": " << window.r << ", \"length\": " << window.length
         << ", \"delivered\": " << check.delivered << ", \"missing\": ";
    if (check.isShort) {
        const SectorId& id = check.missing;
        sink << "{\"track\": " << check.missingTrack << ", \"c\": " << id.c << ", \"h\": " << id.h
             << ", \"r\": " << id.r << ", \"n\": " << id.n << '}';
    } else {
        sink << "null";
    }
    sink << '}';
}

}  // namespace

void writeJsonReport(DiskImage& image, ReportSink& sink) {
    sink << "{\n  \"disks\": [";
    for (int disk = 0; disk < image.diskCount() && sink.ok(); ++disk) {
        sink << (disk == 0 ? "\n" : ",\n");
        writeDisk(image, disk, sink);
    }
    sink << (image.diskCount() == 0 ? "]" : "\n  ]") << ",\n  \"plan\": [\n";
    for (int output = 0; output < vantrex::plan::kOutputCount; ++output) {
        writePlanEntry(image, output, sink);
        sink << (output + 1 < vantrex::plan::kOutputCount ? ",\n" : "\n");
    }
    sink << "  ]\n}\n";
}

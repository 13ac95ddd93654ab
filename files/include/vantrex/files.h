// vantrex::files::Volume reads the file system on the selected disk of a
// DiskImage: it tells which system the sectors hold and why, lists the
// files, and reads each file's bytes with every fault on the way named.
//
// The contract in short:
// - Read-only, and by sector ID: sectors are found by their C/H/R through
//   the DiskImage, whatever track of the image holds them; nothing is ever
//   written to the image.
// - Systems: NEC FAT8 (N88-BASIC, N88-BASIC(86), N60/N66), Sharp Hu-BASIC
//   and S-OS, Fujitsu F-BASIC, FAT12 with or without a BPB (MS-DOS, MSX-DOS,
//   FM TOWNS, Human68k) and CP/M 2.2. formatKey() names each layout one can
//   force.
// - Never fatal on a broken disk: a damaged table or directory gives fewer
//   files and findings, not a failure. A listing and a read follow at most
//   as many clusters as the disk has, so nothing loops, and a file never
//   reads more than kMaxFileBytes.
// - Bounded on a hostile disk: a volume reads at most kMaxDirectorySlots
//   directory slots and kMaxDepth directories deep, and all its files'
//   chains together hold at most kMaxTotalBytes; what lies past a bound is
//   left out with a finding that says so. No sound floppy reaches them.
// - The sectors a read shares with other files (cross-links) are kept after
//   their second read, up to 4 MiB, and read from there afterwards: a
//   volume reads the disk as it was then.
// - Failures are results: nothing prints or throws. open() is false only
//   when no system was found (detection() tells which came closest) or the
//   system failed (failure()).
// - The DiskImage must stay open, with the same disk selected, while the
//   Volume reads from it; one Volume serves one thread at a time.
//
// The binary interface follows <vantrex/disk_image.h>: Volume holds one
// pointer; Options, Detection, Entry, Space and FileRead may grow at their
// end within 2.x, so the library hands them out only by reference to its
// own objects, and takes Options with the program's sizeof. Finding, Clue
// and Date are complete values that never change in 2.x: only new Kind
// enumerators and new rule keys are added.
#ifndef VANTREX_FILES_H
#define VANTREX_FILES_H

#include <vantrex/disk_image.h>
#include <vantrex/files_export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrex::files {

enum class System {
    kNone,
    kFat8,     // NEC disk BASIC: N88-BASIC, N88-BASIC(86), N60/N66, PC-8001
    kHuBasic,  // Sharp Hu-BASIC and S-OS
    kFBasic,   // Fujitsu F-BASIC
    kFat12,    // MS-DOS, MSX-DOS, FM TOWNS, Human68k
    kCpm,      // CP/M 2.2
};

// A short stable key for a system ("fat8", "hu-basic", "f-basic", "fat12",
// "cpm"; "none"), as the programs print it and accept it.
VANTREX_FILES_EXPORT const char* systemKey(System system);

// The characters a machine puts in its file names. Bytes 0x20..0x7E are
// JIS X 0201 Roman on the 8-bit machines (0x5C the yen sign, 0x7E the
// overline) and ASCII in Shift_JIS; 0xA1..0xDF are half-width katakana
// everywhere; 0x80..0x9F and 0xE0..0xFF are each machine's graphics, or
// Shift_JIS's double-byte characters.
enum class Charset {
    kAscii,     // 7-bit ASCII only (CP/M)
    kNec,       // PC-8001, PC-8801, PC-9801
    kPc6001,    // PC-6001 and PC-6601, with hiragana
    kFm,        // Fujitsu FM-7 and FM-11
    kX1,        // Sharp X1
    kShiftJis,  // code page 932 (FAT12 names)
};

// Decodes the character at bytes[at] (at < size): returns its code point,
// or 0 when the bytes are no character of the set, and sets `length` to the
// bytes it takes (1, or 2 for a Shift_JIS pair).
VANTREX_FILES_EXPORT char32_t decodeCharacter(Charset charset, const std::uint8_t* bytes,
                                              std::size_t size, std::size_t at, int& length);

// The bytes as UTF-8; a byte that is no character becomes U+FFFD.
VANTREX_FILES_EXPORT std::string toUtf8(Charset charset, const std::uint8_t* bytes,
                                        std::size_t size);

// Something a fault on the disk made of a file or of the volume. `sector`
// is the sector it lies in (c = -1 when none), `cluster` the cluster (-1
// when none), `offset` and `length` the bytes of the file it spoils (offset
// -1 when it spoils none in particular), and `value` a number the kind
// explains. A complete value: it never changes in 2.x.
struct Finding {
    enum class Kind {
        kLoop,                // the chain comes back to `cluster`; value: the cluster it came from
        kCrossLink,           // `cluster` is also in the chain of entry `value`
        kOffDisk,             // the link at `cluster` points to `value`, past the last cluster
        kBadLink,             // the table holds `value` for `cluster`: free, reserved or no code
        kMissingSector,       // the sector is not on the disk: its bytes read as zeros
        kSectorError,         // the sector carries FDC status `value`; its bytes are as dumped
        kShortSector,         // the sector holds `value` bytes, fewer than its size: zeros follow
        kSizeMismatch,        // the entry states `value` bytes; the chain holds `length`
        kTooLong,             // the chain runs past the largest file the system holds
        kStartFree,           // the entry's first cluster is free in the table
        kTablesDiffer,        // a copy of the allocation table differs at byte `value`
        kBadEntry,            // a directory entry that cannot be a file; value: its index
        kDirectoryLoop,       // a subdirectory leads back to one that holds it
        kDeletedRecovered,    // a deleted file: its bytes are a guess from free clusters
        kDeletedOverwritten,  // a deleted file's cluster now belongs to entry `value`
        // The listing had followed as many clusters as a volume follows
        // (Volume::kMaxTotalBytes): the chain is cut before `cluster`;
        // value: that bound in clusters.
        kNotFollowed,
        // A subdirectory deeper than a volume reads (Volume::kMaxDepth): it
        // is listed, its own entries are not; value: how deep they lie.
        kTooDeep,
        // The directories hold more slots than a volume reads
        // (Volume::kMaxDirectorySlots): none from `sector` on is listed.
        kTooManyEntries,
    };
    Kind kind = Kind::kLoop;
    int cluster = -1;
    SectorId sector{-1, -1, -1, -1};
    std::int64_t offset = -1;
    std::int64_t length = 0;
    std::int64_t value = 0;
};

// A short English text for a kind, such as "the chain loops".
VANTREX_FILES_EXPORT const char* describe(Finding::Kind kind);

// One check that detection made: its rule (a stable key such as
// "fat8.table-copies-agree", see describeRule), whether it held, and the bytes
// it looked at. A complete value: it never changes in 2.x.
struct Clue {
    std::string rule;
    bool held = false;
    SectorId sector{-1, -1, -1, -1};  // c = -1 when the clue is about no one sector
    int offset = -1;                  // of `bytes` in the sector
    std::vector<std::uint8_t> bytes;  // as seen
};

// An English sentence for a rule key; "" for a key the library does not know.
VANTREX_FILES_EXPORT const char* describeRule(const std::string& rule);

// Which system the disk holds, and why.
struct Detection {
    System system = System::kNone;
    std::string format;      // the layout's key, as formatKey(); "" for none
    std::string formatName;  // "N88-BASIC 2D" and the like
    bool forced = false;     // chosen by Options::format, not by the sectors
    bool guess = false;      // no layout fits for sure: the best of several guesses
    // With a system, the checks that decided for it. With none, those of the
    // layout that came closest (`closest`), the failed ones first.
    std::vector<Clue> clues;
    std::string closest;
};

// A date and time as a directory entry stores it; -1 in a field it lacks.
// A complete value: it never changes in 2.x.
struct Date {
    int year = -1;
    int month = -1;
    int day = -1;
    int hour = -1;
    int minute = -1;
    int second = -1;
};

// One directory entry: a file, a directory or a volume label.
struct Entry {
    enum class Kind {
        kFile,         // data whose type the system does not tell
        kBasic,        // a tokenized BASIC program
        kAscii,        // text: an ASCII BASIC program or a data file
        kMachineCode,  // a program in machine code
        kDirectory,
        kVolumeLabel,
    };
    // Attribute flags, in any system's terms.
    static constexpr int kReadOnly = 0x01;
    static constexpr int kHidden = 0x02;
    static constexpr int kSystemFile = 0x04;
    static constexpr int kArchive = 0x08;
    static constexpr int kProtectedSave = 0x10;  // saved scrambled (SAVE "x",P)
    static constexpr int kVerify = 0x20;         // read after write
    static constexpr int kPassword = 0x40;       // opens only with its password

    // The name as stored: the name and extension fields' bytes, padding
    // included, one after the other.
    std::vector<std::uint8_t> rawName;
    // The name in UTF-8 through the machine's characters, padding trimmed,
    // with "." and the extension when there is one.
    std::string name;
    std::string extension;  // UTF-8, padding trimmed; may be empty
    // The names of the directories above it and its own, joined by "/". On
    // CP/M the user area comes first, as CP/M writes it: "0:PIP.COM".
    std::string path;
    int parent = -1;  // the entry index of the directory holding it; -1 for the root

    Kind kind = Kind::kFile;
    // The entry's attribute byte as stored. F-BASIC keeps three (type,
    // ASCII flag, random-access flag): bytes 0, 1 and 2. CP/M has none: bit
    // i is the high bit of name byte i (8-10: R/O, SYS, archive).
    int attributes = 0;
    int flags = 0;         // kReadOnly and the others
    bool deleted = false;  // listed only with Options::deleted
    int loadAddress = -1;  // machine code: where it loads, where it runs; -1 unknown
    int runAddress = -1;
    Date date;

    // The file's size in bytes, by the system's own rule (the size field, or
    // the sectors the last cluster uses, less a text file's end mark).
    std::int64_t size = 0;
    std::int64_t statedSize = -1;  // the size field, where the system has one
    int startCluster = -1;
    std::vector<int> chain;  // the clusters in order, as far as they are sound
    // What the listing found on the entry's chain and sizes; a read adds
    // what it finds in the sectors.
    std::vector<Finding> findings;
    SectorId entrySector{-1, -1, -1, -1};  // where the entry is stored
    int entryOffset = -1;
};

// The volume's size and free space, in clusters of clusterBytes.
struct Space {
    int clusters = 0;
    int freeClusters = 0;
    int reservedClusters = 0;  // the system's own, bad ones included
    int clusterBytes = 0;
    std::int64_t freeBytes = 0;
};

// What a read delivered: `size` bytes, whole unless a finding spoils some.
struct FileRead {
    std::int64_t size = 0;
    bool whole = false;
    std::vector<Finding> findings;
};

// How to open a volume.
struct Options {
    // A layout or system key to read the disk as, whatever the sectors say;
    // null or "" detects.
    const char* format = nullptr;
    // List deleted entries too, marked as such.
    bool deleted = false;
};

class VANTREX_FILES_EXPORT Volume final {
public:
    // No file is larger: the most a 2HD disk holds, twice over.
    static constexpr std::int64_t kMaxFileBytes = 4 * 1024 * 1024;
    // The clusters a listing follows in all its entries' chains together
    // (the live entries' first, then the deleted ones' guesses) hold at
    // most these bytes, and so reads of all its files give at most these
    // together: a sound disk's files hold no more than the disk, far less.
    // Only chains that cross or overlap many times reach the bound, and
    // each chain cut there has a kNotFollowed finding.
    static constexpr std::int64_t kMaxTotalBytes = 64 * kMaxFileBytes;
    // The directory slots (used, deleted or spoilt) a volume reads in all
    // its directories: a 2HD FAT12 disk made all of directories holds
    // 39,000. Those past it are not listed (kTooManyEntries).
    static constexpr int kMaxDirectorySlots = 65536;
    // Entries lie at most this many directories below the root: a
    // subdirectory deeper down is listed, its own entries are not
    // (kTooDeep). The paths of MS-DOS and Human68k, 64 characters at most,
    // reach no deeper.
    static constexpr int kMaxDepth = 32;

    Volume() noexcept;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;
    Volume(Volume&&) = delete;
    Volume& operator=(Volume&&) = delete;
    ~Volume();

    // Reads the file system of the disk selected in `image`. False when no
    // system was found or forced (detection() still tells the closest), when
    // options.format names no layout, or when the system failed to read the
    // image or memory ran out (failure()).
    bool open(DiskImage& image) { return openUpTo(image, nullptr, 0); }
    bool open(DiskImage& image, const Options& options) {
        return openUpTo(image, &options, sizeof options);
    }
    void close();

    // What open() decided; System::kNone before it.
    const Detection& detection() const;
    // Why open() or read() failed on the system's side: a read error or
    // memory; kind kNone otherwise.
    const Failure& failure() const;

    int entryCount() const;
    // Entry `index`, 0 .. entryCount() - 1; an empty entry for any other.
    // Valid until the next open() or close().
    const Entry& entry(int index) const;
    // Faults of the volume itself, such as table copies that differ.
    const std::vector<Finding>& findings() const;
    const Space& space() const;

    // The characters the system writes names in, and so its text files:
    // toUtf8 and decodeCharacter show a file's bytes with it. kAscii
    // before a system is read.
    Charset charset() const;

    // The sectors of cluster `cluster` (a number as Entry::chain holds
    // them), in the order a file uses them: how many, and the k-th, with N
    // as the disk holds it (-1 for a sector the disk lacks). None for a
    // number that stands for no cluster. A map of the disk can show from
    // these which sectors each file takes.
    int clusterSectorCount(int cluster) const;
    SectorId clusterSector(int cluster, int k) const;

    // Reads entry `index`'s bytes into `bytes` (replacing its content). The
    // result is valid until the next call that is not const; for an index
    // that is no file it is empty and not whole.
    const FileRead& read(int index, std::vector<std::uint8_t>& bytes);

    // The keys and names of every layout one can force, in a fixed order,
    // and the system of each; an index past the last gives nullptr.
    static const char* formatKey(int index);
    static const char* formatName(int index);
    static System formatSystem(int index);

private:
    bool openUpTo(DiskImage& image, const Options* options, std::size_t size);

    class State;
    struct VANTREX_FILES_NO_EXPORT StateDeleter {
        void operator()(State* state) const noexcept;
    };
    VANTREX_FILES_NO_EXPORT const State& state() const;
    std::unique_ptr<State, StateDeleter> state_;
};

}  // namespace vantrex::files

#endif

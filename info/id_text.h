// One sector ID as text in a single piece, "(1,0,9,1)" or "[1, 0, 9, 1]": a
// long track lists tens of thousands of IDs, so each goes out in one append.
#ifndef VANTREX_INFO_ID_TEXT_H
#define VANTREX_INFO_ID_TEXT_H

#include <vantrex/disk_image.h>

#include <cstddef>
#include <string_view>

namespace vantrex::info {

class IdText {
public:
    // separator is at most two characters.
    IdText(const SectorId& id, char open, std::string_view separator, char close) {
        text_[length_++] = open;
        put(id.c);
        putSeparator(separator);
        put(id.h);
        putSeparator(separator);
        put(id.r);
        putSeparator(separator);
        put(id.n);
        text_[length_++] = close;
    }

    std::string_view view() const { return std::string_view(text_, length_); }

private:
    static constexpr std::size_t kMaxSeparator = 2;

    // The parts of an ID are bytes: at most three digits.
    void put(int value) {
        if (value >= 100) {
            text_[length_++] = static_cast<char>('0' + value / 100);
        }
        if (value >= 10) {
            text_[length_++] = static_cast<char>('0' + value / 10 % 10);
        }
        text_[length_++] = static_cast<char>('0' + value % 10);
    }

    void putSeparator(std::string_view separator) {
        for (std::size_t i = 0; i < separator.size() && i < kMaxSeparator; ++i) {
            text_[length_++] = separator[i];
        }
    }

    // Brackets, four numbers of three digits and three separators.
    char text_[2 + 4 * 3 + 3 * kMaxSeparator] = {};
    std::size_t length_ = 0;
};

}  // namespace vantrex::info

#endif

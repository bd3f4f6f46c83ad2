/*
 * Seeds the preset directories of the simulated core and answers its preset trigger. CborMap
 * collects typed entries in order, and encode writes them in one pass with the same shortest-head
 * rule as CborWriter. plvPresetMetadata nests one encoded map inside another. The sample-table
 * generators produce recognisable 16-bit words, which plvPresetWordBytes turns into little-endian
 * files. seedPlvPresetTestSet combines these with deliberately broken files and sets the three
 * index registers.
 */
#include "tests/sim/PlvPresets.h"

#include "tests/sim/CameraModel.h"
#include "tests/sim/CoreRegisters.h"

namespace sim {

namespace {

constexpr uint8_t MAJOR_UNSIGNED = 0;
constexpr uint8_t MAJOR_BYTES = 2;
constexpr uint8_t MAJOR_TEXT = 3;
constexpr uint8_t MAJOR_MAP = 5;
constexpr uint32_t SET_SELECTED_PRESET = 0x8;

// The head of a CBOR item: major type and argument, the argument in its shortest form.
void appendHead(std::vector<uint8_t>& out, uint8_t major, uint64_t argument) {
    const uint8_t type = static_cast<uint8_t>(major << 5);
    int bytes = 0;
    if (argument < 24) {
        out.push_back(static_cast<uint8_t>(type | argument));
        return;
    }
    if (argument <= 0xFF) {
        out.push_back(type | 24);
        bytes = 1;
    } else if (argument <= 0xFFFF) {
        out.push_back(type | 25);
        bytes = 2;
    } else if (argument <= 0xFFFFFFFFull) {
        out.push_back(type | 26);
        bytes = 4;
    } else {
        out.push_back(type | 27);
        bytes = 8;
    }
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(argument >> (8 * i)));
    }
}

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

} // namespace

CborMap& CborMap::number(const std::string& key, uint64_t value) {
    m_entries.push_back({key, Kind::Number, value, {}});
    return *this;
}

CborMap& CborMap::text(const std::string& key, const std::string& value) {
    m_entries.push_back({key, Kind::Text, 0, textBytes(value)});
    return *this;
}

CborMap& CborMap::bytes(const std::string& key, const std::vector<uint8_t>& value) {
    m_entries.push_back({key, Kind::Bytes, 0, value});
    return *this;
}

std::vector<uint8_t> CborMap::encode() const {
    std::vector<uint8_t> out;
    // The head counts entries as stored, so a key the caller added twice is written twice.
    appendHead(out, MAJOR_MAP, m_entries.size());
    for (const Entry& entry : m_entries) {
        appendHead(out, MAJOR_TEXT, entry.key.size());
        out.insert(out.end(), entry.key.begin(), entry.key.end());
        switch (entry.kind) {
        case Kind::Number: appendHead(out, MAJOR_UNSIGNED, entry.number); break;
        // Texts and byte strings are encoded alike; only the major type in the head differs.
        case Kind::Text:
        case Kind::Bytes:
            appendHead(out, entry.kind == Kind::Text ? MAJOR_TEXT : MAJOR_BYTES, entry.bytes.size());
            out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
            break;
        }
    }
    return out;
}

std::vector<uint8_t> plvPresetMetadata(const PlvPresetSeed& seed) {
    CborMap scalars;
    for (const auto& [key, value] : seed.scalars) {
        scalars.number(key, value);
    }
    CborMap document;
    // Keys go out in this fixed order, followed by any extraTexts, so the map holds 6 +
    // extraTexts.size() pairs. "bolometer_scalars" holds the inner map already encoded, stored as
    // a byte string rather than as a nested map item.
    document.text("lens", seed.lens)
        .text("name", seed.name)
        .number("version", seed.version)
        .number("timestamp_ms", seed.timestampMs)
        .number("bolometer_kind", seed.bolometerKind)
        .bytes("bolometer_scalars", scalars.encode());
    for (const auto& [key, value] : seed.extraTexts) {
        document.text(key, value);
    }
    return document.encode();
}

std::vector<uint8_t> plvPresetWordBytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (uint16_t word : words) {
        // 0x1234 becomes 0x34 then 0x12, and a matrix of 1310720 words yields 2621440 bytes.
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    }
    return bytes;
}

std::vector<uint16_t> plvSampleGainWords() {
    std::vector<uint16_t> words(PLV_MATRIX_WORDS);
    for (size_t k = 0; k < words.size(); ++k) {
        // Values run from 16384 to 20479 and repeat every 4096 words.
        words[k] = static_cast<uint16_t>(16384 + k % 4096);
    }
    return words;
}

std::vector<uint16_t> plvSampleSnucWords() {
    std::vector<uint16_t> words(PLV_MATRIX_WORDS);
    for (size_t k = 0; k < words.size(); ++k) {
        // Values run from 0 to 16384 and repeat every 16385 words.
        words[k] = static_cast<uint16_t>(k % 16385);
    }
    return words;
}

std::vector<uint16_t> plvSampleGskWords() {
    std::vector<uint16_t> words(PLV_TABLE_WORDS);
    for (size_t k = 0; k < words.size(); ++k) {
        // The largest entry, at k = 255, is 1020, well inside 16 bits.
        words[k] = static_cast<uint16_t>(k * 4);
    }
    return words;
}

std::vector<uint16_t> plvSampleSnucTableWords() {
    std::vector<uint16_t> words(2 * PLV_TABLE_WORDS);
    for (size_t k = 0; k < PLV_TABLE_WORDS; ++k) {
        // Pairs are interleaved, so the table holds 512 words: k = 0 stores -128 as 0xFF80, and k
        // = 255 stores 127.
        words[2 * k] = static_cast<uint16_t>(static_cast<int16_t>(k) - 128); // two's complement
        words[2 * k + 1] = 1;
    }
    return words;
}

std::string plvPresetPath(unsigned index, const std::string& file) {
    // Index 2 with "gain.bin" gives "/presets/2/gain.bin".
    return "/presets/" + std::to_string(index) + "/" + file;
}

void seedPlvPreset(FileStore& files, unsigned index, const PlvPresetSeed& seed, bool tables) {
    // The metadata is always written first; without tables, it is the only file in the directory.
    files.writeFile(plvPresetPath(index, "metadata.cbor"), plvPresetMetadata(seed));
    if (!tables) {
        return;
    }
    files.writeFile(plvPresetPath(index, "gain.bin"), plvPresetWordBytes(plvSampleGainWords()));
    files.writeFile(plvPresetPath(index, "snuc_matrix.bin"), plvPresetWordBytes(plvSampleSnucWords()));
    files.writeFile(plvPresetPath(index, "gsk_table.bin"), plvPresetWordBytes(plvSampleGskWords()));
    files.writeFile(plvPresetPath(index, "snuc_table.bin"), plvPresetWordBytes(plvSampleSnucTableWords()));
}

void seedPlvPresetTestSet(CameraControl& control) {
    FileStore& files = control.model.files();
    seedPlvPreset(files, 0, {}, true);

    PlvPresetSeed second;
    second.name = "R2";
    second.timestampMs = 1714979289010; // 2024-05-06 07:08:09.010
    seedPlvPreset(files, 2, second, false);
    // Preset 2 gets metadata without tables, then a gain.bin of 1310719 words (2621438 bytes) and
    // no other table.
    std::vector<uint16_t> shortGain = plvSampleGainWords();
    shortGain.pop_back();
    files.writeFile(plvPresetPath(2, "gain.bin"), plvPresetWordBytes(shortGain));

    // These bytes are stored as they are, without passing through CborMap.
    files.writeFile(plvPresetPath(3, "metadata.cbor"), std::vector<uint8_t>{0xFF, 0x00, 0x13});

    PlvPresetSeed wrongKind;
    wrongKind.bolometerKind = 3;
    seedPlvPreset(files, 4, wrongKind, false);

    PlvPresetSeed gainRange;
    gainRange.lens = "L-PLV-9-HE34-C";
    gainRange.name = "HIGH_GAIN";
    // This list replaces the default scalars, so "gfid" is absent from this preset.
    gainRange.scalars = {{"gsk", 400}, {"cint", 8}, {"tint", 2000}};
    seedPlvPreset(files, 5, gainRange, false);

    // A directory with no files in it.
    files.makeDirectory("/presets/6");

    PlvPresetSeed noVariant;
    noVariant.lens = "L-PLV-35-HE25";
    seedPlvPreset(files, 7, noVariant, false);

    // Bits 6 and 7 of 0x3D are clear, so presets 6 and 7 exist in the store but are not listed as
    // available.
    control.model.poke(PLV_AVAILABLE_PRESET_INDEXES, wordBytes(0x3D));
    control.model.poke(PLV_CURRENT_PRESET_INDEX, wordBytes(0));
    control.model.poke(PLV_SELECTED_PRESET_INDEX, wordBytes(0));
}

bool plvPresetsOnTrigger(CameraControl& control, uint32_t value) {
    if (value != SET_SELECTED_PRESET) {
        return false;
    }
    // The four bytes are copied without checking them against the available mask, so any selected
    // index is put in use.
    control.model.poke(PLV_CURRENT_PRESET_INDEX, control.model.peek(PLV_SELECTED_PRESET_INDEX, 4));
    return true;
}

} // namespace sim

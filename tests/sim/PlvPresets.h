#pragma once

#include "tests/sim/Behaviour.h"
#include "tests/sim/FileStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The lens-range presets of the simulated PLV1280: directories "/presets/{i}/" with the
// CBOR document "metadata.cbor" and the four tables "gain.bin", "snuc_matrix.bin"
// (1310720 words each), "gsk_table.bin" (256 words) and "snuc_table.bin" (512 signed
// words), all little-endian 16-bit. The core keeps three index registers: the available
// presets as a bit mask at 0x900, the preset in use at 0x904 and the selected one at 0x90C;
// the trigger SET_SELECTED_PRESET (0x8 at 4) puts the selected index in use.
namespace sim {

inline constexpr uint32_t PLV_AVAILABLE_PRESET_INDEXES = 0x900;
inline constexpr uint32_t PLV_CURRENT_PRESET_INDEX = 0x904;
inline constexpr uint32_t PLV_SELECTED_PRESET_INDEX = 0x90C;
inline constexpr size_t PLV_MATRIX_WORDS = 1310720;
inline constexpr size_t PLV_TABLE_WORDS = 256;

// A CBOR map with text keys, encoded here on its own: unsigned integers, texts, byte
// strings and nested maps, keys in the order given, every integer in its shortest form.
class CborMap {
public:
    CborMap& number(const std::string& key, uint64_t value);
    CborMap& text(const std::string& key, const std::string& value);
    CborMap& bytes(const std::string& key, const std::vector<uint8_t>& value);
    std::vector<uint8_t> encode() const;

private:
    enum class Kind { Number, Text, Bytes };
    struct Entry {
        std::string key;
        Kind kind;
        uint64_t number = 0;
        std::vector<uint8_t> bytes; // the text's bytes for Text
    };
    std::vector<Entry> m_entries;
};

// One stored preset as the camera's own tools write it.
struct PlvPresetSeed {
    std::string lens = "L-PLV-35-HE25-A";
    std::string name = "R1";
    uint64_t version = 0;
    uint64_t timestampMs = 0;
    uint64_t bolometerKind = 2;
    // In this order inside "bolometer_scalars"; a missing key is left out.
    std::vector<std::pair<std::string, uint64_t>> scalars = {{"gsk", 368}, {"gfid", 179}, {"cint", 5}, {"tint", 1260}};
    // Further keys the host does not know.
    std::vector<std::pair<std::string, std::string>> extraTexts;
};

std::vector<uint8_t> plvPresetMetadata(const PlvPresetSeed& seed);
// Words low byte first.
std::vector<uint8_t> plvPresetWordBytes(const std::vector<uint16_t>& words);

// Table contents that a test can recognise: gain words 16384 + (k mod 4096) (1.0 and up),
// SNUC words k mod 16385, GSK entries k * 4, SNUC scale entries (k - 128, 1).
std::vector<uint16_t> plvSampleGainWords();
std::vector<uint16_t> plvSampleSnucWords();
std::vector<uint16_t> plvSampleGskWords();
std::vector<uint16_t> plvSampleSnucTableWords();

std::string plvPresetPath(unsigned index, const std::string& file);
// The document and, with `tables`, the four sample tables of preset `index`.
void seedPlvPreset(FileStore& files, unsigned index, const PlvPresetSeed& seed, bool tables);

// The test set of presets, as a camera out in the field may hold them:
//   0 PLV_35 HE25 A, R1, with its four tables
//   1 no directory
//   2 PLV_35 HE25 A, R2, time stamp 2024-05-06 07:08:09.010, a "gain.bin" one word short
//   3 a "metadata.cbor" that is no CBOR
//   4 "bolometer_kind" 3
//   5 PLV_9 HE34 C, HIGH_GAIN, without "gfid" in its scalars
//   6 an empty directory
//   7 a lens text without variant token
// with 0x900 = 0x3D (0, 2, 3, 4, 5), 0x904 = 0 and 0x90C = 0.
void seedPlvPresetTestSet(CameraControl& control);

// The preset part of the core's answer to a trigger; true when it was one of its own.
bool plvPresetsOnTrigger(CameraControl& control, uint32_t value);

} // namespace sim

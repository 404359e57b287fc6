/*
 * Writes small Whisper model folders and safetensors files to disk and checks what the runtime and
 * the tensor reader make of them. The folder tests build a model in memory, damage it there or
 * damage its files once written, and compare the text of the error that creating a pipeline gives.
 * The other tests go to WhisperSafetensors directly and compare the vectors, matrices and rows it
 * reads with the values that were written, bit width by bit width.
 */
#include "Platform/WhisperRuntime.h"
#include "Platform/Whisper/WhisperSafetensors.h"
#include "TestSupport.h"
#include "WhisperTestModel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Turns the outcome into a string, so that one comparison covers success and failure: the error's
// text, or "(created)". Another kind of exception is not caught and fails the test. The folder
// serves as model and tokenizer folder at once.
std::string createError(const QString& folder) {
    try {
        makeWhisperRuntime()->createPipeline({folder.toStdString(), folder.toStdString(), {1}});
    } catch (const WhisperRuntimeError& error) {
        return error.what();
    }
    return "(created)";
}

// ReadWrite without Truncate keeps the contents, so only the tail is lost and the header at the
// front still describes the full data. A failed ASSERT returns from this helper alone; the caller
// carries on.
void truncateFile(const QString& path, qint64 removed) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - removed));
}

// The file is flushed and closed when the QFile goes out of scope, so the caller can open the path
// for reading straight afterwards. Empty bytes leave an empty file.
void overwrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

TEST(WhisperModelLoading, aTinyModelLoads) {
    const QString folder = TestSupport::freshFolder(QStringLiteral("whisper-good"));
    WhisperTestModel::tiny(3).write(folder);
    EXPECT_EQ(createError(folder), "(created)");
}

TEST(WhisperModelLoading, brokenFoldersFailWithAClearError) {
    using Model = WhisperTestModel;
    // One way to break a model folder. Damage goes either into the model before it is written or
    // into the files afterwards; the hook that is not needed gets a function that does nothing.
    struct Case {
        const char* what;
        std::function<void(Model&)> beforeWriting;
        std::function<void(const QString& folder)> afterWriting;
        const char* expected;   // a part of the error message
    };
    const auto nothing = [](Model&) {};
    const auto untouched = [](const QString&) {};
    // The returned function keeps the bare pointer, which is fine for the string literals passed
    // here because they live as long as the program.
    const auto removing = [](const char* name) {
        return [name](const QString& folder) { QFile::remove(folder + QLatin1Char('/') + QLatin1String(name)); };
    };
    // The lengths given to replace() must match the text searched for: "num_mel_bins": 80 with its
    // quotes has 18 characters. If the writer's text changed and find() came back empty-handed,
    // replace() would throw std::out_of_range.
    const Case cases[] = {
        {"no config.json", nothing, removing("config.json"), "config.json: missing or unreadable"},
        {"no model.safetensors", nothing, removing("model.safetensors"), "model.safetensors: cannot open"},
        {"no tokenizer", nothing, removing("tokenizer.json"), "no tokenizer"},
        {"config.json is not JSON", [](Model& m) { m.configJson = "{\"d_model\": 64,"; }, untouched,
         "config.json: not valid JSON"},
        {"config.json lacks a dimension",
         [](Model& m) { m.configJson = R"({"d_model": 64, "encoder_layers": 2})"; }, untouched,
         "no whole number for \"encoder_attention_heads\""},
        {"mel bins that Whisper does not use",
         [](Model& m) { m.configJson.replace(m.configJson.find("\"num_mel_bins\": 80"), 18, "\"num_mel_bins\": 64"); },
         untouched, "must be 80 or 128"},
        {"tokenizer.json is not JSON", [](Model& m) { m.tokenizerJson = "[1, 2"; }, untouched,
         "tokenizer.json: not valid JSON"},
        {"a tokenizer without the start token",
         [](Model& m) {
             m.tokenizerJson.replace(m.tokenizerJson.find("<|startoftranscript|>"), 21, "<|start|>");
         },
         untouched, "has no <|startoftranscript|>"},
        {"a tensor of another shape",
         [](Model& m) {
             // 64 * 40 * 6 is 15360, the same number of elements as 64 * 80 * 3, so the data still
             // fits and the shape itself has to be compared.
             auto* t = m.find("model.encoder.conv1.weight");
             t->shape = {64, 40, 6};
         },
         untouched, "tensor model.encoder.conv1.weight has shape [64, 40, 6], the configuration needs [64, 80, 3]"},
        {"a tensor of an unknown data type", [](Model& m) { m.find("model.decoder.layer_norm.bias")->dtype = "Q4"; },
         untouched, "has data type Q4"},
        {"a missing tensor",
         [](Model& m) {
             std::erase_if(m.tensors, [](const auto& t) { return t.name == "model.decoder.layers.1.fc2.bias"; });
         },
         untouched, "tensor model.decoder.layers.1.fc2.bias is missing"},
        {"a tensor cut short", nothing,
         [](const QString& folder) { truncateFile(folder + QStringLiteral("/model.safetensors"), 100); },
         "truncated: its data runs past the end of the file"},
        {"a header cut short", nothing,
         [](const QString& folder) {
             // Keeps the 8 length bytes and the first 32 bytes of the header. The length still
             // states the full header, which now reaches past the end of the file.
             QFile file(folder + QStringLiteral("/model.safetensors"));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray start = file.read(40);
             file.close();
             overwrite(folder + QStringLiteral("/model.safetensors"), start);
         },
         "header length runs past the end of the file"},
        {"a header that is not JSON", nothing,
         [](const QString& folder) {
             // The length field says 8, and exactly 8 bytes of broken JSON follow, so the length
             // check passes and the parser is reached. The explicit 16 is needed because the
             // literal contains zero bytes.
             overwrite(folder + QStringLiteral("/model.safetensors"),
                       QByteArray("\x08\0\0\0\0\0\0\0{\"a\":  \x01", 16) + QByteArray(64, '\0'));
         },
         "header is not valid JSON"},
        {"an empty model file", nothing,
         [](const QString& folder) { overwrite(folder + QStringLiteral("/model.safetensors"), QByteArray()); },
         "too short for a safetensors header"},
    };
    // The model is built anew in each round, so one case's damage does not carry over into the
    // next.
    for (const auto& c : cases) {
        const QString folder = TestSupport::freshFolder(QStringLiteral("whisper-broken"));
        Model model = Model::tiny(3);
        c.beforeWriting(model);
        model.write(folder);
        c.afterWriting(folder);
        const std::string error = createError(folder);
        // A part of the message is enough, as the rest may name the folder. A folder that loads
        // after all shows up here as "(created)".
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(WhisperModelLoading, missingFoldersAreNamed) {
    // Here the path is known to the test, so the whole message is compared and not just a part of
    // it.
    const std::string folder = (TestSupport::processFolder() + QStringLiteral("/nowhere")).toStdString();
    try {
        makeWhisperRuntime()->createPipeline({folder, folder, {}});
        FAIL() << "created a pipeline from a missing folder";
    } catch (const WhisperRuntimeError& error) {
        EXPECT_EQ(std::string(error.what()), folder + ": no such model folder");
    }
}

// A tensor without elements reads as an empty list beside a tensor with some.
TEST(WhisperSafetensors, aTensorWithoutElementsReadsEmpty) {
    // Data offsets count from the first byte after the header. The empty tensor takes the range 0
    // to 0, at the very place where the other one starts.
    const QByteArray header = R"({"empty":{"dtype":"F32","shape":[0],"data_offsets":[0,0]},)"
                              R"("one":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
    QByteArray bytes(8, '\0');
    // The header's length comes first, as 8 bytes with the lowest first: these 113 characters give
    // 0x71 and seven zeros.
    for (int i = 0; i < 8; ++i) bytes[i] = char((quint64(header.size()) >> (8 * i)) & 0xff);
    const float value = 2.5f;
    bytes += header + QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    const QString path = TestSupport::freshFolder(QStringLiteral("safetensors-empty")) + QStringLiteral("/model.safetensors");
    overwrite(path, bytes);

    const WhisperSafetensors file(path.toStdString());
    EXPECT_TRUE(file.floats("empty", {0}).empty());
    EXPECT_EQ(file.floats("one", {1}), std::vector<float>{2.5f});
}

TEST(WhisperSafetensors, sixteenBitVectorsWidenExactlyFromAnyOffset) {
    // Longer than one block of the conversion, and behind a tensor of odd length, so that their
    // 16-bit values lie off their natural alignment in the file; every value is exact in both
    // formats, including a subnormal half and the signed zero.
    std::vector<float> values(9001);
    // Runs from -32 to 31.875 in steps of 1/8. The multiples of 1/8 go up to 256 in size and need
    // at most 8 significant bits, which is just what BF16 holds.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(int(i % 512) - 256) * 0.125f;
    values[4095] = 0x1p-24f;   // the smallest subnormal half
    values[4096] = -0.0f;
    const std::vector<WhisperTestModel::Tensor> tensors{
        {"odd", "F16", {1}, {1.0f}},
        {"half", "F16", {int64_t(values.size())}, values},
        {"brain", "BF16", {int64_t(values.size())}, values},
    };
    const QString path = TestSupport::freshFolder(QStringLiteral("whisper-vectors")) + QStringLiteral("/v.safetensors");
    overwrite(path, QByteArray::fromStdString(WhisperTestModel::safetensors(tensors)));
    const WhisperSafetensors file(path.toStdString());
    for (const char* name : {"half", "brain"}) {
        const std::vector<float> read = file.floats(name, {int64_t(values.size())});
        ASSERT_EQ(read.size(), values.size()) << name;
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(read[i], values[i]) << name << " at " << i;
            // -0.0 and 0.0 compare equal, so a lost sign would slip through the comparison above.
            EXPECT_EQ(std::signbit(read[i]), std::signbit(values[i])) << name << " at " << i;
        }
    }
}

TEST(WhisperModelLoading, fp32MatricesAreKeptInFp16UnlessAValueLiesBeyondItsRange) {
    using Precision = WhisperMatrix::Precision;
    // 1 + 2^-12 is there to be rounded: fp16 values just above 1 are 2^-10 apart, so it becomes
    // 1.0. The other values of "ordinary" are exact in fp16.
    const std::vector<WhisperTestModel::Tensor> tensors{
        {"ordinary", "F32", {2, 3}, {0.5f, -1.25f, 1.0f + 0x1p-12f, 3.0f, 0.0f, -7.0f}},
        {"large", "F32", {2, 2}, {1.0f, 70000.0f, -2.0f, 0.25f}},
        {"half", "F16", {1, 3}, {0.5f, 2.0f, -4.0f}},
        {"brain", "BF16", {3, 1}, {1.0f, -0.5f, 8.0f}},
    };
    const QString path = TestSupport::freshFolder(QStringLiteral("whisper-matrices")) + QStringLiteral("/m.safetensors");
    overwrite(path, QByteArray::fromStdString(WhisperTestModel::safetensors(tensors)));
    const WhisperSafetensors file(path.toStdString());

    // Which tensor to read, whether fp16 is asked for, and the form expected back. The request
    // affects fp32 data only: the tensors stored in 16 bits keep their own format. The largest
    // finite fp16 value is 65504.
    struct Case {
        size_t tensor;
        bool halfPrecision;
        Precision kept;
        float tolerance;   // relative to each value
    };
    const Case cases[] = {
        {0, false, Precision::f32, 0.0f},
        {0, true, Precision::f16, 0x1p-11f},
        {1, true, Precision::f32, 0.0f},   // 70000 has no fp16 form
        {2, true, Precision::f16, 0.0f},
        {3, true, Precision::bf16, 0.0f},
    };
    for (const Case& c : cases) {
        const auto& tensor = tensors[c.tensor];
        const WhisperMatrix matrix = file.matrix(tensor.name, tensor.shape, c.halfPrecision);
        ASSERT_EQ(matrix.precision(), c.kept) << tensor.name;
        std::vector<float> values(tensor.values.size());
        // Widens all rows into one buffer, which must already have room for rows times columns
        // floats.
        matrix.widen(0, size_t(matrix.rows()), values.data());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_LE(std::abs(values[i] - tensor.values[i]), c.tolerance * std::abs(tensor.values[i])) << tensor.name;
        if (c.tolerance > 0) {
            // Without this, a matrix that reported fp16 but still held the exact fp32 values would
            // pass the tolerance check.
            EXPECT_NE(values, tensor.values) << "rounded to fp16";
        }

        // Row by row, as the 8-bit matrices are made, the stored values come back exactly.
        const WhisperMatrix::RowSource rows = file.rows(tensor.name, tensor.shape);
        // For the 2 x 3 tensor this is 6 / 2 = 3, so row 1 is compared with elements 3 to 5.
        const size_t columns = values.size() / size_t(tensor.shape[0]);
        std::vector<float> row(columns);
        for (size_t r = 0; r < size_t(tensor.shape[0]); ++r) {
            rows(r, row.data());
            EXPECT_EQ(row, std::vector<float>(tensor.values.begin() + long(r * columns),
                                              tensor.values.begin() + long((r + 1) * columns)))
                << tensor.name << " row " << r;
        }
    }
}

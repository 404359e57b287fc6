#include "MediaFixtures.h"
#include "TestSupport.h"

#include "Platform/Media/MediaDevices.h"
#include "Platform/Media/MediaInput.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace MediaFixtures;

// The system's device folder as the camera list reads it: only nodes named videoN that are
// picture-capture devices count, except that one this user may not open is listed all the
// same (opening it then reports the refusal), under its lasting name when it has one.
TEST(SystemMediaDevices, listsCaptureNodesAndOnesThatRefuseAccess) {
    UnreadableNode locked(QStringLiteral("video3"));
    const QString folder = locked.folder.path();
    for (const char* name : {"video0", "videoX", "vbi0"}) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));  // readable, but no capture device
        file.close();
        QFile::setPermissions(file.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
    }
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("v4l/by-id")));
    const QString lasting = folder + QStringLiteral("/v4l/by-id/usb-Studio_Cam-video-index0");
    ASSERT_TRUE(QFile::link(locked.path, lasting));

    std::vector<MediaCamera> cameras;
    {
        AsOrdinaryUser user;
        cameras = makeSystemMediaDevices(folder)->cameras();
    }
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].id, lasting);
    EXPECT_EQ(cameras[0].name, QStringLiteral("video3"));
    EXPECT_TRUE(cameras[0].formats.empty());
    EXPECT_EQ(cameras[0].input.format, QStringLiteral("video4linux2"));
    EXPECT_EQ(cameras[0].input.url, locked.path);
}

// The default microphone is PulseAudio's default source, with ALSA's default device behind it
// for systems without PulseAudio; a named source is asked for by its name.
TEST(SystemMediaDevices, microphoneTriesPulseAudioThenAlsa) {
    const auto devices = makeSystemMediaDevices(TestSupport::freshFolder(QStringLiteral("no-devices")));
    struct Case {
        std::optional<QString> id;
        QString source;
    };
    for (const Case& c : {Case{std::nullopt, QStringLiteral("default")},
                          Case{QStringLiteral("alsa_input.usb-Mic"), QStringLiteral("alsa_input.usb-Mic")}}) {
        const auto microphone = devices->microphone(c.id);
        ASSERT_TRUE(microphone);
        EXPECT_EQ(microphone->id, c.source);
        ASSERT_EQ(microphone->inputs.size(), 2u);
        EXPECT_EQ(microphone->inputs[0].format, QStringLiteral("pulse"));
        EXPECT_EQ(microphone->inputs[0].url, c.source);
        EXPECT_EQ(microphone->inputs[1].format, QStringLiteral("alsa"));
        EXPECT_EQ(microphone->inputs[1].url, QStringLiteral("default"));
    }
}

// Every format of a virtual camera opens and delivers pictures of its size; the virtual
// microphone delivers 48,000 samples per second.
TEST(VirtualMediaDevices, deliverWhatTheyList) {
    const MediaCamera camera =
        makeVirtualCamera(QStringLiteral("cam"), QStringLiteral("Test camera"), {{160, 120, 30.0}, {176, 144, 29.97}});
    ASSERT_EQ(camera.formats.size(), 2u);
    for (const MediaCameraFormat& format : camera.formats) {
        SCOPED_TRACE(format.input.url.toStdString());
        MediaError error;
        auto input = MediaInput::open(format.input, &error);
        ASSERT_TRUE(input) << error.message.toStdString();
        ASSERT_TRUE(input->video());
        EXPECT_NEAR(input->video()->frameRate, format.frameRate, 0.01);
        const MediaFrame frame = input->read(&error);
        ASSERT_FALSE(frame.isNull()) << error.message.toStdString();
        EXPECT_EQ(frame.width(), format.width);
        EXPECT_EQ(frame.height(), format.height);
    }
    const MediaMicrophone microphone = makeVirtualMicrophone(QStringLiteral("mic"));
    ASSERT_EQ(microphone.inputs.size(), 1u);
    auto input = MediaInput::open(microphone.inputs[0]);
    ASSERT_TRUE(input && input->audio());
    EXPECT_EQ(input->audio()->sampleRate, 48000);
    EXPECT_EQ(input->read().sampleCount(), 480);

    const auto devices = makeFixedMediaDevices({camera}, microphone);
    EXPECT_EQ(devices->defaultCameraId(), QStringLiteral("cam"));
    EXPECT_EQ(devices->microphone(QStringLiteral("other")), microphone);
}

}  // namespace

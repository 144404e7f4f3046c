#pragma once

// The microphone through Qt Multimedia: a QAudioSource on the chosen device, 16 kHz mono 16-bit,
// read as it fills and handed over on the UI thread.

#include <QObject>
#include <QPointer>
#include <memory>

#include "core/runtime.h"
#include "voice/audio_input.h"

class QAudioSource;
class QIODevice;

namespace ql {

class QtAudioInput final : public QObject, public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(Log& log, QObject* parent = nullptr);
    ~QtAudioInput() override;

    bool open(const std::string& device_id, Samples on_samples,
              std::function<void(std::string)> on_lost, std::string* error) override;
    void close() override;

    // The name of the device in use ("" while closed), for tests and the log.
    [[nodiscard]] QString device_name() const { return device_name_; }

private:
    void read();

    Log& log_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_;
    Samples on_samples_;
    std::function<void(std::string)> on_lost_;
    QString device_name_;
    QByteArray carry_;  // an odd byte left from the last read
};

}  // namespace ql

#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class ConverterHost;

// The converter runs of one imported file: a folder that holds each run's
// own folder, and, where the system makes sandboxes, one converter host
// whose sandbox holds the file and that folder, so that the runs pay one
// sandbox's start between them. Each run is still confined to its input and
// its own folder: none reaches another's output unless handed it as input.
class ConverterSession
{
public:
    // For runs of `tools` (full paths; empty ones are skipped) that read
    // `inputs`. The host is started now, so that its sandbox is being made
    // while the road prepares its first run.
    ConverterSession(const QStringList &tools, const QStringList &inputs);
    ~ConverterSession();
    ConverterSession(const ConverterSession &) = delete;
    ConverterSession &operator=(const ConverterSession &) = delete;

    // False when no folder could be made for the runs.
    bool isValid() const { return m_folder.isValid(); }
    // A new, empty folder for one run beneath the session's; invalid when
    // none could be made.
    std::unique_ptr<QTemporaryDir> runFolder() const;
    // The host the runs share; null where each run is confined on its own
    // (no sandbox here, or the host could not be started: each run then
    // says why as it starts).
    const std::shared_ptr<ConverterHost> &host() const { return m_host; }

private:
    QTemporaryDir m_folder;
    std::shared_ptr<ConverterHost> m_host;
};

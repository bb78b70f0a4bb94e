#pragma once

#include "base/app_settings.h"
#include "platform/memory_credential_store.h"
#include "project/file_mutation.h"
#include "project/workspace.h"
#include "support/test_support.h"

#include <QString>

#include <ostream>

namespace hv {

// Kind, path and the sizes of the texts, and the start of the new text.
inline void PrintTo(const FileMutation &m, std::ostream *out)
{
    *out << m.id().toStdString() << " (before " << m.before.size() << ", after " << m.after.size()
         << ": \"" << m.after.left(60).toStdString() << "\")";
}

} // namespace hv

namespace hv::test {

// A workspace under a temporary home, opened on a temporary project and indexed.
class OpenProject final
{
public:
    explicit OpenProject(const TempProject &project)
        : settings(store, home.path() + u"/settings.json")
        , workspace(settings)
    {
        workspace.open(project.root());
        runTask(workspace.index());
    }

    TempHome home;
    MemoryCredentialStore store;
    AppSettings settings;
    Workspace workspace;
};

} // namespace hv::test

#pragma once

#include "widgets/store_view.h"

namespace hv {

class OutlineBarButton;
class PaneLabel;
class ProjectTree;

// The open projects column: the title row "Проект" (a click picks a folder) with its fold
// button, the projects with the open project's tree under its row (or, with no project yet, a
// caption saying how to start), and "Новый файл" at the bottom.
class ProjectsPane final : public StoreView
{
    Q_OBJECT
public:
    static constexpr int captionInset = 16;
    static constexpr int buttonInset = 12;

    explicit ProjectsPane(Store &store, QWidget *parent = nullptr);

    [[nodiscard]] PaneLabel &label() const { return *_label; }
    [[nodiscard]] ProjectTree &tree() const { return *_tree; }
    [[nodiscard]] OutlineBarButton &newFileButton() const { return *_newFile; }
    [[nodiscard]] QWidget &emptyCaption() const { return *_caption; }

    // The caption of a pane without projects.
    [[nodiscard]] static QString emptyText();

protected:
    void refresh() override;

private:
    class Caption;

    PaneLabel *_label;
    ProjectTree *_tree;
    QWidget *_caption;
    OutlineBarButton *_newFile;
};

} // namespace hv

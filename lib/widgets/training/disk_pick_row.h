#pragma once

#include "widgets/controls/pressable.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace hv {

// A row of a picker: the name over a small muted detail, tapped as a whole, and, when the row
// can be deleted, the word "Удалить" at its right end.
class DiskPickRow final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int radiusPx = 10;
    static constexpr int insetX = 12;
    static constexpr int insetY = 8;
    static constexpr double detailSize = 12;

    DiskPickRow(QString name,
                QString detail,
                std::function<void()> onTap,
                std::function<void()> onDelete,
                QWidget *parent = nullptr);

    void setName(const QString &name);
    void setDetail(const QString &detail);
    void setOnTap(std::function<void()> onTap);
    void setOnDelete(std::function<void()> onDelete);
    [[nodiscard]] const QString &name() const { return _name; }
    [[nodiscard]] const QString &detail() const { return _detail; }
    [[nodiscard]] bool deletable() const;
    [[nodiscard]] Pressable &main() const { return *_main; }
    [[nodiscard]] Pressable *deleteControl() const { return _delete; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _place();

    QString _name;
    QString _detail;
    Pressable *_main;
    Pressable *_delete = nullptr;
};

} // namespace hv

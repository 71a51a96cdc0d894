#ifndef VDI_HELPEROF_H
#define VDI_HELPEROF_H

#include <QObject>
#include <QPointer>

// The helper of type T that belongs to an owner (the window, the card
// container): a child of the owner named T::helperName, made on first use
// with new T(owner). Every helper of the window is found this way.
//
// Asked several times for every request, nearly always of the same owner:
// the last one found is kept, so the owner's children are searched only when
// another owner asks. A null owner has no helper.
template <typename T, typename Owner> T *helperOf(Owner *owner)
{
    if (!owner)
        return nullptr;
    static QPointer<T> last;
    if (last && last->parent() == owner)
        return last.data();
    T *helper = owner->template findChild<T *>(QLatin1String(T::helperName), Qt::FindDirectChildrenOnly);
    if (!helper) {
        helper = new T(owner);
        helper->setObjectName(QLatin1String(T::helperName));
    }
    last = helper;
    return helper;
}

#endif // VDI_HELPEROF_H

#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <QObject>

// The one place where an exception thrown by a handler of the user interface
// ends: it is shown in a message box (caption "Ошибка") through the UI
// services and goes no further, so it never unwinds through the toolkit's
// event dispatch. Every handler of the shell runs inside RunHandler, either
// because it was connected with ConnectHandler or because an override of an
// event function calls it.

// Runs the handler; false when an exception escaped it (it has been shown).
bool RunHandler(const std::function<void()> &handler);

// The text shown for a caught exception: its message, or a fixed text for
// objects that carry none.
std::string ExceptionText(const std::exception_ptr &error);

// QObject::connect with the handler running inside RunHandler. The handler
// takes all of the signal's arguments, or none.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection ConnectHandler(Sender *sender, Signal signal, const QObject *context, Handler handler)
{
    return QObject::connect(sender, signal, context, [handler = std::move(handler)](auto &&...arguments) {
        RunHandler([&] {
            if constexpr (std::is_invocable_v<const Handler &, decltype(arguments)...>)
                handler(arguments...);
            else
                handler();
        });
    });
}

# What the README and the user guide must say of things a user easily gets
# wrong: when a setting takes effect, what a command also stops, where a
# control sits. Lines are wrapped anywhere, so the texts are compared with
# their runs of blanks and line ends made one blank.
foreach(input README GUIDE)
  file(READ "${${input}}" text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${input}_TEXT "${text}")
endforeach()

set(README_SAYS
    "take effect only at the next \"Поиск COM портов\""
    "Attaching stops this copy's own port-sharing server"
    "press the toolbar button with the hint \"Создать график\""
    "\"3D\" choice (menu \"Операции\" of the \"Графики профиля\" window)")
set(GUIDE_SAYS
    "сохраняются сразу, но действуют только с этого пункта"
    "Подключение сетевого порта останавливает свой сервер этой копии программы"
    "нажмите на панели инструментов кнопку с подсказкой «Создать график»"
    "выбор «3D» (пункт меню «Операции» окна «Графики профиля»)")

foreach(input README GUIDE)
  foreach(passage IN LISTS ${input}_SAYS)
    string(FIND "${${input}_TEXT}" "${passage}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${${input}} lacks \"${passage}\"")
    endif()
  endforeach()
endforeach()

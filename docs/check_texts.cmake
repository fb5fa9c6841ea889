# What the README and the user guide must say of things a user easily gets
# wrong: when a setting takes effect, what a command also stops, where a
# control sits, how long a search takes (the figures measured in
# bench/README.md), what a station that does not echo Modbus TCP transaction
# identifiers costs and what helps. Lines are wrapped anywhere, so the texts are compared with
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
    "\"3D\" choice (menu \"Операции\" of the \"Графики профиля\" window)"
    "The line is not drained between the two"
    "a silent address took 0.52 s at 115200 bit/s and 0.58 s at 9600 bit/s"
    "about 5.1 s for the eight speeds together"
    "about 22 minutes for each port and each ticked parity mode"
    "a station that answers every request with identifier 0"
    "a longer pause between reading cycles helps, and so does a station (or gateway) that echoes transaction identifiers")
set(GUIDE_SAYS
    "сохраняются сразу, но действуют только с этого пункта"
    "Подключение сетевого порта останавливает свой сервер этой копии программы"
    "нажмите на панели инструментов кнопку с подсказкой «Создать график»"
    "выбор «3D» (пункт меню «Операции» окна «Графики профиля»)"
    "Запрос МЭК 60870-5-101 того же адреса сам очищает линию перед отправкой"
    "адрес занял 0,52 с на 115200 бит/с и 0,58 с на 9600 бит/с — около 5,1 с на все восемь скоростей"
    "Полный диапазон 1–255 занимает около 22 минут"
    "станция, которая на любой запрос отвечает с номером транзакции 0"
    "помогает пауза между циклами чтения"
    "станция (или шлюз), которая возвращает номер транзакции запроса")

foreach(input README GUIDE)
  foreach(passage IN LISTS ${input}_SAYS)
    string(FIND "${${input}_TEXT}" "${passage}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${${input}} lacks \"${passage}\"")
    endif()
  endforeach()
endforeach()

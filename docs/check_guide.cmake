# The built guide is a PDF whose text holds its chapters.
execute_process(COMMAND ${PDFTOTEXT} -enc UTF-8 ${PDF} - OUTPUT_VARIABLE text RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "pdftotext could not read ${PDF}")
endif()
foreach(heading "Поиск устройств" "Чтение данных" "Симулятор" "Сетевые порты" "Файл настроек"
                "Посылка в COM руками" "Ошибки")
  string(FIND "${text}" "${heading}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the guide lacks \"${heading}\"")
  endif()
endforeach()

# cmake -DOUT=<file> -DPARTS=<a;b;...> -P concatenate.cmake: OUT holds the parts one after another.
file(WRITE "${OUT}" "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" text)
  file(APPEND "${OUT}" "${text}")
endforeach()

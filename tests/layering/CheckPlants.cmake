# The layering check against a tree of planted includes (plants/): each file says whether its include
# is wrong or right. The check must fail, name every wrong one and none of the right ones.
#
# cmake -DCHECK=<CheckLayers.cmake> -DPLANTS=<plants folder> -P CheckPlants.cmake

execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${PLANTS} -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of wrong includes:\n${output}")
endif()
file(GLOB_RECURSE plants RELATIVE "${PLANTS}" "${PLANTS}/*.h")
set(missed)
foreach(plant IN LISTS plants)
  file(STRINGS "${PLANTS}/${plant}" verdict REGEX "^// (wrong|right):")
  string(FIND "${output}" "${plant} includes " named)
  if(verdict MATCHES "^// wrong:" AND named EQUAL -1)
    list(APPEND missed "${plant} (wrong, not named)")
  elseif(verdict MATCHES "^// right:" AND NOT named EQUAL -1)
    list(APPEND missed "${plant} (right, named)")
  elseif(NOT verdict)
    list(APPEND missed "${plant} (says neither wrong nor right)")
  endif()
endforeach()
if(missed)
  string(REPLACE ";" "\n  " missed "${missed}")
  message(FATAL_ERROR "the check judged plants wrongly:\n  ${missed}\n${output}")
endif()
list(LENGTH plants count)
message("CheckPlants: ${count} plants judged as planted")

# Runs after the framework has written the LV2 bundle's Turtle files: its generator writes an
# empty mailbox resource when the maker gives no e-mail address, and an empty label for the
# plug-in's only program. Neither may stay empty in valid metadata.
#   cmake -DBUNDLE=<Orvel.lv2 folder> -P FixLv2Metadata.cmake

foreach(name dsp.ttl manifest.ttl)
    set(file "${BUNDLE}/${name}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "FixLv2Metadata: ${file} is missing")
    endif()
    file(READ "${file}" text)
    string(REGEX REPLACE "[ \t]*foaf:mbox <> ;\n" "" text "${text}")
    string(REPLACE "rdfs:label \"\" ;" "rdfs:label \"Default\" ;" text "${text}")
    file(WRITE "${file}" "${text}")
endforeach()

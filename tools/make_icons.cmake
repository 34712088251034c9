# Draws the desktop icons from the program's own 32 x 32 icon: 32, 64, 128 and 256 are
# whole-pixel enlargements (each pixel a square of pixels, no smoothing); 48 is the 32 x 32 icon
# centred on a clear 48 x 48 square (1.5 times would make pixels of uneven size); 16 takes every
# other pixel. The grey around the round picture becomes transparent (flood fill from the corners).
#   cmake -DINPUT=001_ICON.bmp -DOUTPUT_DIR=DIR -DCONVERT=/usr/bin/convert -P make_icons.cmake
# writes DIR/NxN/apps/vorn.png for N in 16 32 48 64 128 256.
foreach(size 16 32 48 64 128 256)
  set(folder ${OUTPUT_DIR}/${size}x${size}/apps)
  if(size EQUAL 48)
    set(resize -background none -gravity center -extent 48x48)
  else()
    set(resize -filter point -sample ${size}x${size})
  endif()
  file(MAKE_DIRECTORY ${folder})
  execute_process(
    COMMAND ${CONVERT} ${INPUT} -alpha set -fill none -fuzz 0 -draw "color 0,0 floodfill"
            -draw "color 31,0 floodfill" -draw "color 0,31 floodfill"
            -draw "color 31,31 floodfill" ${resize}
            -define png:exclude-chunks=date,time PNG32:${folder}/vorn.png
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot draw the ${size}x${size} icon")
  endif()
endforeach()

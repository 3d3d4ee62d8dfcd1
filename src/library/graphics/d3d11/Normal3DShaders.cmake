# The standard 3D shader package: 2822 entries in seven groups, each entry a variant of
# shaders/Normal3D.vs.glsl or shaders/Normal3D.ps.glsl named by its #define set (entries with the
# same set share one container, so each set is compiled once). The vertex shaders light per vertex:
# the three-light ones for the light types c3 names, the six-light ones for the types the light
# rows hold; the pixel shaders take the lit colours, so c6 and r select nothing in them. Index
# formulas, with f fog mode, s shadow maps in use, t the pixel-shader type of the blend mode, a the
# alpha-test bit:
#   1 vs six lights        f + 4s                        (8)
#   2 ps six lights        a + 2(t + 7(c6 + 84s))        (2352)
#   3 singles              shadow-map vs; one nothing uses (absent); vs unlit by f (6)
#   4 vs three lights      c3 + 20(f + 4s)               (160, by the types c3 names)
#   5 ps shadow map        a                             (2)
#   6 ps unlit             a + 2t                        (14)
#   7 ps three lights      a + 2(t + 7(r + 10s))         (280)
set(normal3d_order "")
set(normal3d_made "")
# lt: the light types of slots 0-2 as three digits, or "-" to read them from the light rows.
macro(normal3d_vs pass lights fog shadow lt)
  set(defines "PASS=${pass} LIGHTS=${lights} FOG=${fog} SHADOW=${shadow}")
  set(name Normal3D_vs_p${pass}_L${lights}_f${fog}_sh${shadow})
  if(NOT "${lt}" STREQUAL "-")
    string(SUBSTRING "${lt}" 0 1 lt0)
    string(SUBSTRING "${lt}" 1 1 lt1)
    string(SUBSTRING "${lt}" 2 1 lt2)
    string(APPEND defines " LT0=${lt0} LT1=${lt1} LT2=${lt2}")
    string(APPEND name _l${lt})
  endif()
  vq_package_shader(normal3d_order normal3d_made ${name}.vso vertex Normal3D.vs.glsl "${defines}")
endmacro()
macro(normal3d_ps pass type atest shadow)
  vq_package_shader(normal3d_order normal3d_made Normal3D_ps_p${pass}_t${type}_a${atest}_sh${shadow}.pso pixel
    Normal3D.ps.glsl "PASS=${pass} CODE=${type} ACH=${atest} SHADOW=${shadow}")
endmacro()
# The pixel entries of one lit group: `combinations` light combinations per shadow flag.
macro(normal3d_lit_ps combinations)
  math(EXPR last "${combinations} - 1")
  foreach(s 0 1)
    foreach(c RANGE ${last})
      foreach(t RANGE 6)
        normal3d_ps(0 ${t} 0 ${s})
        normal3d_ps(0 ${t} 1 ${s})
      endforeach()
    endforeach()
  endforeach()
endmacro()
# 1
foreach(s 0 1)
  foreach(f 0 1 2 3)
    normal3d_vs(0 6 ${f} ${s} -)
  endforeach()
endforeach()
# 2
normal3d_lit_ps(84)
# 3
normal3d_vs(2 0 0 0 -)
string(APPEND normal3d_order "-\n")
foreach(f 0 1 2 3)
  normal3d_vs(1 0 ${f} 0 -)
endforeach()
# 4
foreach(s 0 1)
  foreach(f 0 1 2 3)
    foreach(lt IN LISTS VQ_LIGHT_TYPE_TRIPLES)
      normal3d_vs(0 3 ${f} ${s} ${lt})
    endforeach()
  endforeach()
endforeach()
# 5
normal3d_ps(2 0 0 0)
normal3d_ps(2 0 1 0)
# 6
foreach(t RANGE 6)
  normal3d_ps(1 ${t} 0 0)
  normal3d_ps(1 ${t} 1 0)
endforeach()
# 7
normal3d_lit_ps(10)
string(REGEX MATCHALL "\n" normal3d_lines "${normal3d_order}")
list(LENGTH normal3d_lines normal3d_count)
if(NOT normal3d_count EQUAL 2822)
  message(FATAL_ERROR "the standard 3D shader package has ${normal3d_count} entries, not 2822")
endif()

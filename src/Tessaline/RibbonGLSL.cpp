/*
 * Composes GLSL functions, as text, that turn points read from the "ubPathPoints" block into the
 * corners of ribbons (PathGLSL) and of noisy beams (BeamGLSL). The C++ side only assembles
 * strings; the geometry is computed when the shader runs. Both sets rest on pathPoint, so it is
 * declared first, and callees come before their callers because GLSL requires a function to be
 * declared before it is called. The "coordinates" that pathCorner writes out are what the text
 * from roundDiscard() tests, so the meaning of their four components must stay the same in both.
 */
#include "RibbonGLSL.hpp"

#include "AbstractShader.hpp"

#include <algorithm>
#include <vector>

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief A function whose parameters are given as (type, name) pairs; "out" in the type marks an out parameter. */
		Declaration::Function
		makeFunction (const char * name, const char * returnType, std::initializer_list< std::pair< const char *, const char * > > parameters, const char * body)
		{
			Declaration::Function function{name, returnType};

			for ( const auto & [type, parameterName] : parameters )
			{
				// The space is part of the prefix, so a type whose name merely begins with "out"
				// stays an in parameter.
				if ( std::string_view{type}.starts_with("out ") )
				{
					// Skips the four characters of "out ", so "out vec4" is added as a "vec4" out
					// parameter.
					function.addOutParameter(type + 4, parameterName);
				}
				else
				{
					function.addInParameter(type, parameterName);
				}
			}

			Code{function, Location::Main, 0} << body;

			return function;
		}

		/** @brief pathPoint: point i of a span, now or one frame earlier, read from the "ubPathPoints" block. */
		Declaration::Function
		pointFunction ()
		{
			// span.x is the first point and span.y the number of points, both counted in points,
			// not in vec4 entries. A point takes two entries, the current one and then the one of
			// the previous frame: span (10, 4) with index 6 clamps to 3 and reads entry (10 + 3) *
			// 2 = 26, or 27 for the previous frame. Clamping lets callers step past either end.
			// The span must hold at least one point, since GLSL leaves clamp undefined when its
			// bounds cross; pathCorner and beamCorner return before reading a span that is too
			// short.
			return makeFunction("pathPoint", "vec4", {{"uvec4", "span"}, {"int", "index"}, {"bool", "previous"}},
				"\tconst uint clamped = uint(clamp(index, 0, int(span.y) - 1));\n"
				"\treturn ubPathPoints.pathPoints[(span.x + clamped) * 2u + (previous ? 1u : 0u)];");
		}

		/** @brief The functions after pathPoint, in order: pathNormal, pathMiter, pathScreen, pathLift, pathCorner. */
		std::vector< Declaration::Function >
		ribbonFunctions ()
		{
			// pathCorner uses nine vertices per segment: 0 to 5 form the quad, 6 to 8 a bevel
			// triangle at its start. Vertex 25 is corner 7 of segment 2; four points need 27
			// vertices. Vertices past the last segment collapse to one position and draw nothing.
			// pathMiter returns the half-angle cosine in w, and the edge moves out by half-width /
			// cosine: a right-angle turn gives 0.707, so 1.414 half-widths. Below 1 / limit it
			// returns 0, both quads keep square ends, and the bevel triangle, otherwise collapsed,
			// fills the outer gap.
			return {makeFunction("pathNormal", "vec3", {{"vec3", "direction"}, {"vec3", "point"}, {"vec3", "eye"}, {"vec3", "up"}},
					"\tif ( dot(up, up) > 1.0e-12 ) {\n"
					"\t\tconst vec3 lying = cross(direction, up);\n"
					"\t\tif ( dot(lying, lying) > 1.0e-12 ) { return normalize(lying); }\n"
					"\t}\n"
					"\tvec3 across = cross(direction, eye - point);\n"
					"\tif ( dot(across, across) < 1.0e-20 ) { across = cross(direction, abs(direction.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)); }\n"
					"\treturn normalize(across);"),
				makeFunction("pathMiter", "vec4", {{"vec3", "incoming"}, {"vec3", "outgoing"}, {"float", "limit"}},
					"\tconst vec3 sum = incoming + outgoing;\n"
					"\tconst float sumLength = length(sum);\n"
					"\tif ( sumLength < 1.0e-4 ) { return vec4(outgoing, 0.0); }\n"
					"\tconst vec3 direction = sum / sumLength;\n"
					"\tconst float cosine = dot(direction, outgoing);\n"
					"\treturn vec4(direction, cosine >= 1.0 / max(limit, 1.0) ? cosine : 0.0);"),
				makeFunction("pathScreen", "vec2", {{"mat4", "projection"}, {"vec3", "viewPoint"}, {"vec2", "viewport"}},
					"\tconst vec4 clip = projection * vec4(viewPoint, 1.0);\n"
					"\treturn (clip.xy / clip.w) * viewport * 0.5;"),
				makeFunction("pathLift", "vec3", {{"mat4", "projection"}, {"vec3", "viewPoint"}, {"vec2", "pixels"}, {"vec2", "viewport"}},
					"\tconst float w = (projection * vec4(viewPoint, 1.0)).w;\n"
					"\tconst vec2 ndc = pixels * 2.0 / viewport;\n"
					"\treturn vec3(ndc.x * w / projection[0][0], ndc.y * w / projection[1][1], 0.0);"),
				makeFunction("pathCorner", "vec3",
					{{"mat4", "model"}, {"uvec4", "span"}, {"int", "vertexIndex"}, {"bool", "previous"}, {"vec4", "style"}, {"vec4", "placement"},
					 {"vec3", "eye"}, {"mat4", "view"}, {"mat4", "projection"}, {"vec2", "viewport"}, {"out vec4", "coordinates"}},
					/* Which corner of which segment. */
					"\tcoordinates = vec4(0.0);\n"
					"\tconst int count = int(span.y);\n"
					"\tconst int segment = vertexIndex / 9;\n"
					"\tconst int corner = vertexIndex - segment * 9;\n"
					"\tif ( count < 2 || segment >= count - 1 ) { return vec3(0.0); }\n"
					"\tconst vec3 w0 = (model * vec4(pathPoint(span, segment, previous).xyz, 1.0)).xyz;\n"
					"\tconst vec3 w1 = (model * vec4(pathPoint(span, segment + 1, previous).xyz, 1.0)).xyz;\n"
					"\tif ( length(w1 - w0) < 1.0e-6 ) { return pathPoint(span, segment, previous).xyz; }\n"
					"\tconst bool roundJoins = style.z > 0.5;\n"
					"\tconst bool hasPrevious = segment > 0;\n"
					"\tconst bool hasNext = segment + 2 < count;\n"
					"\tconst vec3 wp = hasPrevious ? (model * vec4(pathPoint(span, segment - 1, previous).xyz, 1.0)).xyz : w0;\n"
					"\tconst vec3 w2 = hasNext ? (model * vec4(pathPoint(span, segment + 2, previous).xyz, 1.0)).xyz : w1;\n"
					"\tvec3 world = w0;\n"
					/* Pixel mode: built on screen. */
					"\tif ( style.y > 0.5 ) {\n"
					"\t\tvec3 vA = (view * vec4(w0, 1.0)).xyz;\n"
					"\t\tvec3 vB = (view * vec4(w1, 1.0)).xyz;\n"
					"\t\tconst float nearZ = -1.0e-3;\n"
					"\t\tif ( vA.z > nearZ && vB.z > nearZ ) { return pathPoint(span, segment, previous).xyz; }\n"
					"\t\tif ( vA.z > nearZ ) { vA = mix(vA, vB, (vA.z - nearZ) / (vA.z - vB.z)); }\n"
					"\t\telse if ( vB.z > nearZ ) { vB = mix(vB, vA, (vB.z - nearZ) / (vB.z - vA.z)); }\n"
					"\t\tconst vec2 p0 = pathScreen(projection, vA, viewport);\n"
					"\t\tconst vec2 p1 = pathScreen(projection, vB, viewport);\n"
					"\t\tconst float screenLength = length(p1 - p0);\n"
					"\t\tconst vec2 s = screenLength > 1.0e-4 ? (p1 - p0) / screenLength : vec2(1.0, 0.0);\n"
					"\t\tconst vec2 ns = vec2(-s.y, s.x);\n"
					"\t\tconst float hw = style.x;\n"
					"\t\tvec2 startNormal = ns;\n"
					"\t\tvec2 startMiter = ns;\n"
					"\t\tfloat startCosine = 0.0;\n"
					"\t\tif ( !roundJoins && hasPrevious ) {\n"
					"\t\t\tconst vec3 vP = (view * vec4(wp, 1.0)).xyz;\n"
					"\t\t\tif ( vP.z < nearZ && vA.z < nearZ ) {\n"
					"\t\t\t\tconst vec2 pp = pathScreen(projection, vP, viewport);\n"
					"\t\t\t\tif ( length(p0 - pp) > 1.0e-4 ) {\n"
					"\t\t\t\t\tconst vec2 incoming = normalize(p0 - pp);\n"
					"\t\t\t\t\tstartNormal = vec2(-incoming.y, incoming.x);\n"
					"\t\t\t\t\tif ( length(startNormal + ns) > 1.0e-4 ) {\n"
					"\t\t\t\t\t\tstartMiter = normalize(startNormal + ns);\n"
					"\t\t\t\t\t\tconst float c = dot(startMiter, ns);\n"
					"\t\t\t\t\t\tstartCosine = c >= 1.0 / max(style.w, 1.0) ? c : 0.0;\n"
					"\t\t\t\t\t}\n"
					"\t\t\t\t}\n"
					"\t\t\t}\n"
					"\t\t}\n"
					"\t\tvec2 endMiter = ns;\n"
					"\t\tfloat endCosine = 0.0;\n"
					"\t\tif ( !roundJoins && hasNext ) {\n"
					"\t\t\tconst vec3 vN = (view * vec4(w2, 1.0)).xyz;\n"
					"\t\t\tif ( vN.z < nearZ && vB.z < nearZ ) {\n"
					"\t\t\t\tconst vec2 pn = pathScreen(projection, vN, viewport);\n"
					"\t\t\t\tif ( length(pn - p1) > 1.0e-4 ) {\n"
					"\t\t\t\t\tconst vec2 outgoing = normalize(pn - p1);\n"
					"\t\t\t\t\tconst vec2 sum = ns + vec2(-outgoing.y, outgoing.x);\n"
					"\t\t\t\t\tif ( length(sum) > 1.0e-4 ) {\n"
					"\t\t\t\t\t\tendMiter = normalize(sum);\n"
					"\t\t\t\t\t\tconst float c = dot(endMiter, ns);\n"
					"\t\t\t\t\t\tendCosine = c >= 1.0 / max(style.w, 1.0) ? c : 0.0;\n"
					"\t\t\t\t\t}\n"
					"\t\t\t\t}\n"
					"\t\t\t}\n"
					"\t\t}\n"
					"\t\tvec3 viewPoint = vA;\n"
					"\t\tvec2 offset = vec2(0.0);\n"
					"\t\tif ( corner < 6 ) {\n"
					"\t\t\tconst bool atEnd = corner == 2 || corner == 3 || corner == 5;\n"
					"\t\t\tconst float side = (corner == 1 || corner == 4 || corner == 5) ? 1.0 : -1.0;\n"
					"\t\t\toffset = side * ns * hw;\n"
					"\t\t\tif ( roundJoins ) { offset += (atEnd ? s : -s) * hw; }\n"
					"\t\t\telse {\n"
					"\t\t\t\tconst float cosine = atEnd ? endCosine : startCosine;\n"
					"\t\t\t\tif ( cosine > 0.0 ) { offset = side * (atEnd ? endMiter : startMiter) * (hw / cosine); }\n"
					"\t\t\t}\n"
					"\t\t\tviewPoint = atEnd ? vB : vA;\n"
					"\t\t\tcoordinates = vec4(dot((atEnd ? p1 : p0) + offset - p0, s), side * hw, screenLength, hw);\n"
					"\t\t}\n"
					"\t\telse if ( !roundJoins && hasPrevious && startCosine == 0.0 ) {\n"
					"\t\t\tconst float outer = dot(s, startNormal) > 0.0 ? -1.0 : 1.0;\n"
					"\t\t\tif ( corner == 7 ) { offset = outer * startNormal * hw; }\n"
					"\t\t\telse if ( corner == 8 ) { offset = outer * ns * hw; }\n"
					"\t\t\tcoordinates = vec4(0.0, 0.0, screenLength, hw);\n"
					"\t\t}\n"
					"\t\tconst vec3 viewCorner = viewPoint + pathLift(projection, viewPoint, offset, viewport);\n"
					"\t\tworld = transpose(mat3(view)) * (viewCorner - view[3].xyz);\n"
					"\t}\n"
					/* Entity-unit mode: built in world space, facing the eye. */
					"\telse {\n"
					"\t\tconst vec3 d = (w1 - w0) / length(w1 - w0);\n"
					"\t\tconst float hw0 = style.x * length(model[1].xyz);\n"
					"\t\tconst float hw1 = hw0;\n"
					"\t\tconst vec3 up = mat3(model) * placement.yzw;\n"
					"\t\tconst vec3 nA = pathNormal(d, w0, eye, up);\n"
					"\t\tconst vec3 nB = pathNormal(d, w1, eye, up);\n"
					"\t\tvec4 startMiter = vec4(nA, 0.0);\n"
					"\t\tvec3 previousNormal = nA;\n"
					"\t\tif ( !roundJoins && hasPrevious ) {\n"
					"\t\t\tconst vec3 incoming = w0 - wp;\n"
					"\t\t\tif ( dot(incoming, incoming) > 1.0e-12 ) {\n"
					"\t\t\t\tpreviousNormal = pathNormal(normalize(incoming), w0, eye, up);\n"
					"\t\t\t\tstartMiter = pathMiter(previousNormal, nA, style.w);\n"
					"\t\t\t}\n"
					"\t\t}\n"
					"\t\tvec4 endMiter = vec4(nB, 0.0);\n"
					"\t\tif ( !roundJoins && hasNext ) {\n"
					"\t\t\tconst vec3 outgoing = w2 - w1;\n"
					"\t\t\tif ( dot(outgoing, outgoing) > 1.0e-12 ) { endMiter = pathMiter(nB, pathNormal(normalize(outgoing), w1, eye, up), style.w); }\n"
					"\t\t}\n"
					"\t\tif ( corner < 6 ) {\n"
					"\t\t\tconst bool atEnd = corner == 2 || corner == 3 || corner == 5;\n"
					"\t\t\tconst float side = (corner == 1 || corner == 4 || corner == 5) ? 1.0 : -1.0;\n"
					"\t\t\tconst vec3 base = atEnd ? w1 : w0;\n"
					"\t\t\tconst vec3 across = atEnd ? nB : nA;\n"
					"\t\t\tconst float hw = atEnd ? hw1 : hw0;\n"
					"\t\t\tconst vec4 join = atEnd ? endMiter : startMiter;\n"
					"\t\t\tvec3 offset = side * across * hw;\n"
					"\t\t\tif ( roundJoins ) { offset += (atEnd ? d : -d) * hw; }\n"
					"\t\t\telse if ( join.w > 0.0 ) { offset = side * join.xyz * (hw / join.w); }\n"
					"\t\t\tworld = base + offset;\n"
					"\t\t\tcoordinates = vec4(dot(world - w0, d), side * hw, length(w1 - w0), hw);\n"
					"\t\t}\n"
					"\t\telse if ( !roundJoins && hasPrevious && startMiter.w == 0.0 ) {\n"
					"\t\t\tconst float outer = dot(d, previousNormal) > 0.0 ? -1.0 : 1.0;\n"
					"\t\t\tif ( corner == 7 ) { world = w0 + outer * previousNormal * hw0; }\n"
					"\t\t\telse if ( corner == 8 ) { world = w0 + outer * nA * hw0; }\n"
					"\t\t\tcoordinates = vec4(0.0, 0.0, length(w1 - w0), hw0);\n"
					"\t\t}\n"
					"\t}\n"
					/* Depth offset toward the eye, along the corner's own ray. */
					"\tif ( placement.x > 0.0 ) {\n"
					"\t\tconst vec3 toEye = eye - world;\n"
					"\t\tconst float distanceToEye = length(toEye);\n"
					"\t\tif ( distanceToEye > 1.0e-6 ) { world += toEye * (min(placement.x, distanceToEye * 0.5) / distanceToEye); }\n"
					"\t}\n"
					"\treturn (inverse(model) * vec4(world, 1.0)).xyz;")};
		}
	}

	namespace PathGLSL
	{
		// Available on its own because BeamGLSL needs pathPoint without the ribbon functions.
		bool
		declarePointFunction (AbstractShader & stage)
		{
			return stage.declare(pointFunction());
		}

		// pathCorner has two modes. With style.y above 0.5, the half-width style.x is in pixels:
		// ends behind the near limit are first cut back to it, since dividing by their w would
		// mirror them, then offsets are found on screen and pathLift undoes pathScreen (10 pixels
		// in a viewport of 800 is 0.025). Otherwise style.x is multiplied by the length of the
		// model's Y axis. The result goes back through inverse(model), so the model matrix must be
		// invertible; pixel mode also inverts the view by transposing it, so the view must hold no
		// scale.
		bool
		declareFunctions (AbstractShader & stage)
		{
			if ( !declarePointFunction(stage) )
			{
				return false;
			}

			// Stops at the first function the stage refuses; those declared before it are not
			// withdrawn, so after false the stage may hold part of the set.
			return std::ranges::all_of(ribbonFunctions(), [&stage] (const Declaration::Function & function) { return stage.declare(function); });
		}

		std::string
		rawFunctions ()
		{
			// The text refers to "ubPathPoints" without declaring it, so the source that receives
			// it must declare that block earlier.
			std::string source = pointFunction().sourceCode();

			// Keeps the order of the list: pathCorner comes last because it calls the four
			// functions before it.
			for ( const auto & function : ribbonFunctions() )
			{
				source += function.sourceCode();
			}

			return source;
		}

		// The returned text uses discard, which GLSL accepts in fragment shaders alone. Both
		// arguments are pasted in front of ".x", ".z" and so on, several times for the
		// coordinates, so pass a plain variable or member name: in "a + b" the suffix would bind
		// to b alone.
		std::string
		roundDiscard (const std::string & coordinates, const std::string & style)
		{
			// Rounds the ends that pathCorner lengthened by one half-width. In the coordinates, x
			// runs along the segment from its start, y across it, z is its length and w the
			// half-width. Between the two ends pathAlong is 0; beyond them it is the overshoot.
			// With length 10 and half-width 2, a fragment at x 11.5, y 1 is 1.80 from the end and
			// stays, while y 1.5 gives 2.12 and is discarded. The braces keep pathAlong local, so
			// the text can appear more than once in a function.
			return "\tif ( " + style + ".z > 0.5 ) {\n"
				"\t\tconst float pathAlong = " + coordinates + ".x < 0.0 ? " + coordinates + ".x : max(" + coordinates + ".x - " + coordinates + ".z, 0.0);\n"
				"\t\tif ( length(vec2(pathAlong, " + coordinates + ".y)) > " + coordinates + ".w ) { discard; }\n"
				"\t}\n";
		}
	}

	namespace BeamGLSL
	{
		bool
		declareFunctions (AbstractShader & stage)
		{
			// beamStation and beamCorner read their points through pathPoint, so nothing else is
			// declared if the stage refuses it.
			if ( !PathGLSL::declarePointFunction(stage) )
			{
				return false;
			}

			// One text serves both the loop bound in beamFbm and the clamp in beamOffset, so the
			// two limits cannot drift apart.
			const auto octaves = std::to_string(MaxOctaves);
			// The corner tests in beamCorner spell out corner numbers up to 5 for two triangles,
			// so this constant cannot change without them.
			const auto vertices = std::to_string(VerticesPerSegment);
			// Each octave halves the amplitude and doubles the frequency, with its own seed so
			// that octaves do not repeat one another. Dividing by the root of the summed squares
			// keeps the strength similar whatever the octave count: three octaves give 1 + 0.25 +
			// 0.0625 = 1.3125, so the sum is divided by about 1.146. With no octave the norm stays
			// 0 and the function returns 0 instead of dividing by it.
			const std::string fbm =
				"\tfloat sum = 0.0;\n"
				"\tfloat amplitude = 1.0;\n"
				"\tfloat norm = 0.0;\n"
				"\tfloat frequency = x;\n"
				"\tfor ( int octave = 0; octave < " + octaves + "; ++octave ) {\n"
				"\t\tif ( octave >= octaves ) { break; }\n"
				"\t\tsum += amplitude * beamNoise(frequency, seed + uint(octave) * 0x632BE5ABu);\n"
				"\t\tnorm += amplitude * amplitude;\n"
				"\t\tamplitude *= 0.5;\n"
				"\t\tfrequency *= 2.0;\n"
				"\t}\n"
				"\treturn norm > 0.0 ? sum / sqrt(norm) : 0.0;";
			// The sine envelope is 0 at t = 0 and 1 at t = 0.5, which pins both ends of the beam;
			// tanh keeps each component within shape.y. motion.y is a reseeding rate: at rate 10,
			// time 2.35 gives epoch 23, and the shape jumps to a new one every 0.1, while motion.z
			// makes the noise slide instead. The changed seed of the second component keeps the
			// two directions from moving together. motion.x and time * motion.y must not be
			// negative, because GLSL leaves converting a negative float to uint undefined.
			const std::string offset =
				"\tif ( shape.y <= 0.0 ) { return vec2(0.0); }\n"
				"\tconst float epoch = motion.y > 0.0 ? floor(time * motion.y) : 0.0;\n"
				"\tconst uint seed = uint(motion.x) + uint(epoch) * 0x27D4EB2Du;\n"
				"\tconst int octaves = clamp(int(shape.w), 1, " + octaves + ");\n"
				"\tconst float x = t * shape.z + time * motion.z;\n"
				"\tconst float envelope = sin(3.14159265 * clamp(t, 0.0, 1.0));\n"
				"\treturn shape.y * envelope * tanh(3.4 * vec2(beamFbm(x, seed, octaves), beamFbm(x, seed ^ 0x5BD1E995u, octaves)));";
			// A station takes two points, position (with t in w) then normal, hence span.y / 2.
			// Neighbouring segments compute a shared station from the same index, so their edges
			// meet without a gap. A beam pointing at the eye has no usable cross product and takes
			// the stored normal instead. The half-width never falls below pixelSize, and the
			// returned w tells how much it was widened: 0.01 drawn as 0.04 gives 0.25, which a
			// fragment stage can use to fade the beam.
			const std::string corner =
				"\tcoordinates = vec2(0.0);\n"
				"\tconst int count = int(span.y) / 2;\n"
				"\tconst int segment = vertexIndex / " + vertices + ";\n"
				"\tconst int corner = vertexIndex - segment * " + vertices + ";\n"
				"\tif ( count < 2 || segment >= count - 1 ) { return vec4(0.0); }\n"
				"\tconst int index = segment + ((corner == 1 || corner == 2 || corner == 4) ? 1 : 0);\n"
				"\tconst float side = (corner == 2 || corner == 4 || corner == 5) ? 1.0 : -1.0;\n"
				"\tconst vec3 point = beamStation(model, span, index, time, shape, motion, previous);\n"
				"\tconst vec3 tangent = beamStation(model, span, index + 1, time, shape, motion, previous) - beamStation(model, span, index - 1, time, shape, motion, previous);\n"
				"\tconst vec3 toEye = eye - point;\n"
				"\tvec3 across = cross(tangent, toEye);\n"
				"\tif ( dot(across, across) < 1.0e-20 ) { across = (model * vec4(pathPoint(span, index * 2 + 1, previous).xyz, 0.0)).xyz; }\n"
				"\tacross = normalize(across);\n"
				"\tconst float halfWidth = shape.x * length(model[1].xyz);\n"
				"\tconst float pixelSize = pixel.x * (pixel.y > 0.0 ? length(toEye) : 1.0);\n"
				"\tconst float drawnHalfWidth = max(halfWidth, pixelSize);\n"
				"\tconst vec3 world = point + across * (side * drawnHalfWidth);\n"
				"\tcoordinates = vec2(pathPoint(span, index * 2, previous).w, side);\n"
				"\treturn vec4((inverse(model) * vec4(world, 1.0)).xyz, drawnHalfWidth > 0.0 ? halfWidth / drawnHalfWidth : 0.0);";

			// Declared callees first; && stops at the first refusal. beamHash maps a key to the
			// range -1 to 1. beamNoise is gradient noise: 0 at whole x, and doubled because
			// halfway between cells it is at most 0.5 before that. Casting through int lets x be
			// negative. beamStation displaces the point before the model matrix applies, so the
			// model's scale also scales the noise; if tangent and normal are parallel, the second
			// direction drops out. Its "previous" flag selects the points alone: the caller must
			// also pass the earlier time to get last frame's shape.
			return stage.declare(makeFunction("beamHash", "float", {{"uint", "key"}},
					"\tuint value = key;\n"
					"\tvalue ^= value >> 16u;\n"
					"\tvalue *= 0x7FEB352Du;\n"
					"\tvalue ^= value >> 15u;\n"
					"\tvalue *= 0x846CA68Bu;\n"
					"\tvalue ^= value >> 16u;\n"
					"\treturn float(value) * (2.0 / 4294967295.0) - 1.0;")) &&
				stage.declare(makeFunction("beamNoise", "float", {{"float", "x"}, {"uint", "seed"}},
					"\tconst float cell = floor(x);\n"
					"\tconst float f = x - cell;\n"
					"\tconst uint index = uint(int(cell));\n"
					"\tconst float g0 = beamHash(seed + index * 0x9E3779B1u);\n"
					"\tconst float g1 = beamHash(seed + (index + 1u) * 0x9E3779B1u);\n"
					"\tconst float fade = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);\n"
					"\treturn mix(g0 * f, g1 * (f - 1.0), fade) * 2.0;")) &&
				stage.declare(makeFunction("beamFbm", "float", {{"float", "x"}, {"uint", "seed"}, {"int", "octaves"}}, fbm.c_str())) &&
				stage.declare(makeFunction("beamOffset", "vec2", {{"float", "t"}, {"float", "time"}, {"vec4", "shape"}, {"vec4", "motion"}}, offset.c_str())) &&
				stage.declare(makeFunction("beamStation", "vec3",
					{{"mat4", "model"}, {"uvec4", "span"}, {"int", "station"}, {"float", "time"}, {"vec4", "shape"}, {"vec4", "motion"}, {"bool", "previous"}},
					"\tconst int count = int(span.y) / 2;\n"
					"\tconst int index = clamp(station, 0, count - 1);\n"
					"\tconst vec4 point = pathPoint(span, index * 2, previous);\n"
					"\tconst vec3 normal = pathPoint(span, index * 2 + 1, previous).xyz;\n"
					"\tconst vec3 tangent = pathPoint(span, min(index + 1, count - 1) * 2, previous).xyz - pathPoint(span, max(index - 1, 0) * 2, previous).xyz;\n"
					"\tconst vec3 binormal = cross(tangent, normal);\n"
					"\tconst float binormalLength = length(binormal);\n"
					"\tconst vec2 across = beamOffset(point.w, time, shape, motion);\n"
					"\treturn (model * vec4(point.xyz + normal * across.x + (binormalLength > 1.0e-12 ? binormal / binormalLength : vec3(0.0)) * across.y, 1.0)).xyz;")) &&
				stage.declare(makeFunction("beamCorner", "vec4",
					{{"mat4", "model"}, {"uvec4", "span"}, {"int", "vertexIndex"}, {"float", "time"}, {"vec4", "shape"}, {"vec4", "motion"},
					 {"vec3", "eye"}, {"vec2", "pixel"}, {"bool", "previous"}, {"out vec2", "coordinates"}}, corner.c_str()));
		}
	}
}

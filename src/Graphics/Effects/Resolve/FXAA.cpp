/*
 * Generates the GLSL that smooths jagged edges in a rendered frame, working from differences in
 * brightness between neighbouring texels. declareFunctions() adds a luma helper and the filter
 * that calls it to a fragment shader, and callCode() gives the expression that runs the filter.
 * generateFragmentShaderCode() joins the two into an effect; code from callCode() used elsewhere
 * needs the functions declared in that shader as well.
 */
#include "FXAA.hpp"

#include "Graphics/Effects/DirectEffectCode.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Names.hpp"

namespace Ovl::Graphics::Effects::Resolve
{
	namespace
	{
		/* The luma of the sampler's colour at a coordinate. */
		Tessaline::Declaration::Function
		lumaFunction ()
		{
			// The filter's text spells out ov_fxaaLuma and, for the centre texel, the luma weights
			// as numbers, so a change to either constant used here has to be made there too.
			Tessaline::Declaration::Function function{FXAA::LumaFunctionName, "float"};
			function.addInParameter("sampler2D", "srcSampler");
			function.addInParameter("vec2", "uv");
			function.addInstruction(std::string{"\treturn dot(texture(srcSampler, uv).rgb, "} + LumaWeights + ");\n");

			return function;
		}

		/* The edge test on the cross, the direction of the edge, the search for its two ends along it (twelve steps,
		 * the last ones longer), and the move across the edge by the larger of the edge and the sub-pixel blends.
		 * A horizontal edge is one the luma changes across vertically: its measure takes the vertical second
		 * differences (N + S − 2M in the middle, twice), and the search then runs along x and the blend across in y. */
		Tessaline::Declaration::Function
		antiAliasingFunction ()
		{
			Tessaline::Declaration::Function function{FXAA::FunctionName, "vec3"};
			// Has to filter linearly: the search samples half a texel across the edge to read the
			// mean of two rows or columns, and the last fetch blends through its fractional
			// offset.
			function.addInParameter("sampler2D", "srcSampler");
			function.addInParameter("vec2", "uv");
			function.addInParameter("vec2", "texelSize");
			// Scales the sub-pixel blend alone. If the centre differs from the weighted mean of
			// its neighbours by half the range, the curve gives 0.5, squared 0.25, so a quality of
			// 0.75 moves the fetch by 0.1875 texel unless the edge blend is larger.
			function.addInParameter("float", "subpixelQuality");
			function.addInParameter("float", "edgeThreshold");
			// A floor for dark areas, where the relative threshold nears zero. Above zero it also
			// makes a flat area return early, which keeps the later division by the range away
			// from 0.
			function.addInParameter("float", "edgeThresholdMin");
			// An end is reached where the luma along the edge departs from the edge's mean by a
			// quarter of the steeper gradient. An end not found is taken to lie 26.5 texels away,
			// the sum of the steps. The nearer end sets the blend: at distances of 2 and 6 texels
			// it is 0.5 − 2 / 8 = 0.25 texel, and in the middle of an edge 0. It counts just when
			// that end and the centre lie on opposite sides of the mean.
			function.addInstruction(R"(	const float quality[12] = float[12](1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);
	vec3 colorM = texture(srcSampler, uv).rgb;
	float lumaM = dot(colorM, vec3(0.2126, 0.7152, 0.0722));
	float lumaN = ov_fxaaLuma(srcSampler, uv + vec2(0.0, -texelSize.y));
	float lumaS = ov_fxaaLuma(srcSampler, uv + vec2(0.0, texelSize.y));
	float lumaE = ov_fxaaLuma(srcSampler, uv + vec2(texelSize.x, 0.0));
	float lumaW = ov_fxaaLuma(srcSampler, uv + vec2(-texelSize.x, 0.0));
	float lumaNW = ov_fxaaLuma(srcSampler, uv + vec2(-texelSize.x, -texelSize.y));
	float lumaNE = ov_fxaaLuma(srcSampler, uv + vec2(texelSize.x, -texelSize.y));
	float lumaSW = ov_fxaaLuma(srcSampler, uv + vec2(-texelSize.x, texelSize.y));
	float lumaSE = ov_fxaaLuma(srcSampler, uv + vec2(texelSize.x, texelSize.y));
	float lumaMin = min(lumaM, min(min(lumaN, lumaS), min(lumaE, lumaW)));
	float lumaMax = max(lumaM, max(max(lumaN, lumaS), max(lumaE, lumaW)));
	float range = lumaMax - lumaMin;
	if ( range < max(edgeThresholdMin, lumaMax * edgeThreshold) )
	{
		return colorM;
	}
	float edgeH = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) + abs(lumaNE + lumaSE - 2.0 * lumaE);
	float edgeV = abs(lumaNW + lumaNE - 2.0 * lumaN) + 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) + abs(lumaSW + lumaSE - 2.0 * lumaS);
	bool horizontal = edgeH >= edgeV;
	float stepLength = horizontal ? texelSize.y : texelSize.x;
	float luma1 = horizontal ? lumaN : lumaW;
	float luma2 = horizontal ? lumaS : lumaE;
	float gradient1 = abs(luma1 - lumaM);
	float gradient2 = abs(luma2 - lumaM);
	float gradientScaled = 0.25 * max(gradient1, gradient2);
	float localAverage;
	if ( gradient1 >= gradient2 )
	{
		stepLength = -stepLength;
		localAverage = 0.5 * (luma1 + lumaM);
	}
	else
	{
		localAverage = 0.5 * (luma2 + lumaM);
	}
	vec2 start = uv;
	if ( horizontal )
	{
		start.y += stepLength * 0.5;
	}
	else
	{
		start.x += stepLength * 0.5;
	}
	vec2 offset = horizontal ? vec2(texelSize.x, 0.0) : vec2(0.0, texelSize.y);
	vec2 end1 = start - offset;
	vec2 end2 = start + offset;
	float lumaEnd1 = ov_fxaaLuma(srcSampler, end1) - localAverage;
	float lumaEnd2 = ov_fxaaLuma(srcSampler, end2) - localAverage;
	bool reached1 = abs(lumaEnd1) >= gradientScaled;
	bool reached2 = abs(lumaEnd2) >= gradientScaled;
	if ( !reached1 )
	{
		end1 -= offset;
	}
	if ( !reached2 )
	{
		end2 += offset;
	}
	if ( !(reached1 && reached2) )
	{
		for ( int i = 2; i < 12; ++i )
		{
			if ( !reached1 )
			{
				lumaEnd1 = ov_fxaaLuma(srcSampler, end1) - localAverage;
			}
			if ( !reached2 )
			{
				lumaEnd2 = ov_fxaaLuma(srcSampler, end2) - localAverage;
			}
			reached1 = abs(lumaEnd1) >= gradientScaled;
			reached2 = abs(lumaEnd2) >= gradientScaled;
			if ( !reached1 )
			{
				end1 -= offset * quality[i];
			}
			if ( !reached2 )
			{
				end2 += offset * quality[i];
			}
			if ( reached1 && reached2 )
			{
				break;
			}
		}
	}
	float distance1 = horizontal ? uv.x - end1.x : uv.y - end1.y;
	float distance2 = horizontal ? end2.x - uv.x : end2.y - uv.y;
	float pixelOffset = 0.5 - min(distance1, distance2) / (distance1 + distance2);
	float nearerEnd = distance1 < distance2 ? lumaEnd1 : lumaEnd2;
	float edgeBlend = ((nearerEnd < 0.0) != (lumaM < localAverage)) ? pixelOffset : 0.0;
	float average = (lumaN + lumaS + lumaE + lumaW) / 6.0 + (lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
	float subpixel = clamp(abs(average - lumaM) / range, 0.0, 1.0);
	float blend = (3.0 - 2.0 * subpixel) * subpixel * subpixel;
	float finalOffset = max(edgeBlend, blend * blend * subpixelQuality);
	vec2 finalUV = uv;
	if ( horizontal )
	{
		finalUV.y += finalOffset * stepLength;
	}
	else
	{
		finalUV.x += finalOffset * stepLength;
	}
	return texture(srcSampler, finalUV).rgb;
)");

			return function;
		}
	}

	bool
	FXAA::declareFunctions (Tessaline::FragmentShader & fragmentShader)
	{
		// The helper goes first because GLSL wants a function declared before it is called; if
		// that fails, the filter is not declared.
		return fragmentShader.declare(lumaFunction()) && fragmentShader.declare(antiAliasingFunction());
	}

	std::string
	FXAA::callCode (const FXAAParameters & parameters)
	{
		auto code = codeStream();
		// The arguments follow the parameter order of the filter. The settings are written into
		// the text as numbers, so changing them later needs the shader generated again. No
		// semicolon is added, which lets the caller place the call inside a larger expression.
		code << FunctionName << '(' << Tessaline::Keys::Uniform::PrimarySampler << ", " << Tessaline::Keys::ShaderVariable::Primary2DTextureCoordinates
			<< ", 1.0 / " << Tessaline::PostProcessingPC("frameSize") << ", " << parameters.subpixelQuality() << ", " << parameters.edgeThreshold() << ", " << parameters.edgeThresholdMin() << ')';

		return code.str();
	}

	bool
	FXAA::generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !declareFunctions(fragmentShader) )
		{
			return false;
		}

		// The filter returns a colour without alpha, so the fragment is written as opaque.
		appendEffectBlock(fragmentShader, {"FXAA 3.11 Quality 12 anti-aliasing (fetch override)."},
			std::string{"ov_Fragment = vec4("} + callCode(*this) + ", 1.0);");

		return true;
	}
}

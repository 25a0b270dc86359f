#include "StandardResource.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Names.hpp"

/* The shore foam of a water material: a band that whitens shallow water, whitecaps where an ocean's waves break, and
 * the foamed albedo, roughness and transmission the light generator reads in place of the plain ones. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace Tessaline::Keys::ShaderVariable;
		using Tessaline::Line;

		/* A two-pass integer hash of a cell, in [0, 1). */
		Tessaline::Declaration::Function
		foamHashFunction ()
		{
			Tessaline::Declaration::Function function{"sfHash", "float"};
			function.addInParameter("vec2", "cell");
			function.addInstruction(
				"\tuvec2 v = uvec2(ivec2(cell)) * 1664525u + 1013904223u;\n"
				"\tv.x += v.y * 1664525u;\n"
				"\tv.y += v.x * 1664525u;\n"
				"\tv ^= v >> 16u;\n"
				"\tv.x += v.y * 1664525u;\n"
				"\tv.y += v.x * 1664525u;\n"
				"\tv ^= v >> 16u;\n"
				"\treturn float(v.x) * (1.0 / 4294967296.0);\n");

			return function;
		}

		/* Value noise: the hashes of the four corners of the cell, blended by a smoothstep. */
		Tessaline::Declaration::Function
		foamValueNoiseFunction ()
		{
			Tessaline::Declaration::Function function{"sfValueNoise", "float"};
			function.addInParameter("vec2", "p");
			function.addInstruction(
				"\tconst vec2 cell = floor(p);\n"
				"\tconst vec2 f = p - cell;\n"
				"\tconst vec2 u = f * f * (3.0 - 2.0 * f);\n"
				"\tconst float bottom = mix(sfHash(cell), sfHash(cell + vec2(1.0, 0.0)), u.x);\n"
				"\tconst float top = mix(sfHash(cell + vec2(0.0, 1.0)), sfHash(cell + vec2(1.0, 1.0)), u.x);\n"
				"\treturn mix(bottom, top, u.y);\n");

			return function;
		}

		/* Four octaves of value noise; an octave whose pixel footprint passes half a cell fades to the neutral 0.5. */
		Tessaline::Declaration::Function
		foamPatternFunction ()
		{
			Tessaline::Declaration::Function function{"sfFoamPattern", "float"};
			function.addInParameter("vec2", "p");
			function.addInParameter("float", "footprint");
			function.addInstruction(
				"\tfloat sum = 0.0;\n"
				"\tfloat amplitude = 0.5;\n"
				"\tfloat weights = 0.0;\n"
				"\tvec2 point = p;\n"
				"\tfloat size = footprint;\n"
				"\tfor ( int octave = 0; octave < 4; ++octave ) {\n"
				"\t\tsum += amplitude * mix(sfValueNoise(point), 0.5, smoothstep(0.5, 1.0, size));\n"
				"\t\tweights += amplitude;\n"
				"\t\tpoint = point * 2.03 + vec2(17.1, 5.7);\n"
				"\t\tsize *= 2.03;\n"
				"\t\tamplitude *= 0.5;\n"
				"\t}\n"
				"\treturn sum / weights;\n");

			return function;
		}
	}

	StandardResource::ShoreFoamSources
	StandardResource::shoreFoamSources (const Tessaline::Generator::Abstract & generator) const noexcept
	{
		ShoreFoamSources sources{};

		/* What the grab-pass transmission writes the scene and water depths under. */
		sources.waterDepthBand = m_depthBasedOpacity && m_transmissionFromGrabPass && generator.isFlagEnabled(Tessaline::Generator::UseBindlessTextures) &&
			generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering);

		/* An ocean surface, whose shader code gives the horizontal pixel position and the whitecap coverage. */
		const auto * geometry = generator.levelZeroGeometry();
		sources.whitecaps = geometry != nullptr && geometry->isFlagEnabled(Geometry::EnableHeightfieldSurface) && geometry->isFlagEnabled(Geometry::EnableOceanSurface);

		return sources;
	}

	bool
	StandardResource::generateShoreFoamFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentStage) const
	{
		const auto sources = this->shoreFoamSources(generator);
		const std::string C = Tessaline::MaterialUB("shoreFoamColor");
		const std::string P = Tessaline::MaterialUB("shoreFoamParameters");

		/* Step 1: the pattern functions, only where a source draws foam. */
		if ( sources.waterDepthBand || sources.whitecaps )
		{
			if ( !fragmentStage.declare(foamHashFunction()) || !fragmentStage.declare(foamValueNoiseFunction()) || !fragmentStage.declare(foamPatternFunction()) )
			{
				return false;
			}
		}

		/* Step 2: the shore band against the pattern. */
		if ( sources.waterDepthBand )
		{
			Tessaline::Code{fragmentStage, Tessaline::Location::Top} <<
				"/* Shore foam */" << Line::End <<
				"const vec3 sfToSurface = " << PositionWorldSpace << ".xyz - CameraWorldPosition;" << Line::End <<
				"const float sfColumnRatio = max(gpLinearSceneDepth / max(gpLinearWaterDepth, 0.0001) - 1.0, 0.0);" << Line::End <<
				"const float sfWaterDepth = max(-sfToSurface.y, 0.0) * sfColumnRatio;" << Line::End <<
				"const float sfBand = (1.0 - smoothstep(0.0, " << P << ".x, sfWaterDepth)) * float(sfToSurface.y < 0.0) * float(gpSceneDepth < 0.99999);" << Line::End <<
				"const vec2 sfCell = " << PositionWorldSpace << ".xz * " << P << ".y;" << Line::End <<
				"const float sfPattern = sfFoamPattern(sfCell, length(fwidth(sfCell)));" << Line::End <<
				"/* The band against the pattern: solid at the water line, broken into patches toward its outer edge. */" << Line::End <<
				"const float SurfaceShoreFoam = smoothstep(sfPattern - 0.06, sfPattern + 0.06, sfBand) * " << C << ".a;";
		}
		else
		{
			Tessaline::Code{fragmentStage, Tessaline::Location::Top} << "const float SurfaceShoreFoam = 0.0;";
		}

		/* Step 3: the coverage, with the whitecaps of an ocean at three times the shore pattern's density. */
		if ( sources.whitecaps )
		{
			Tessaline::Code{fragmentStage, Tessaline::Location::Top} <<
				"const vec2 wcCell = hfPixelXZ * (3.0 * " << P << ".y);" << Line::End <<
				"const float wcPattern = sfFoamPattern(wcCell, length(fwidth(wcCell)));" << Line::End <<
				"const float wcCoverage = ocWhitecapAt(hfPixelXZ);" << Line::End <<
				"const float SurfaceFoamCoverage = max(SurfaceShoreFoam, clamp((wcCoverage - wcPattern) * 4.0, 0.0, 1.0));";
		}
		else
		{
			Tessaline::Code{fragmentStage, Tessaline::Location::Top} << "const float SurfaceFoamCoverage = SurfaceShoreFoam;";
		}

		/* Step 4: the foamed quantities: the foam colour over the colour (the alpha stays), its roughness, no transmission. */
		const std::string albedo = this->albedoExpression();

		Tessaline::Code{fragmentStage, Tessaline::Location::Top} <<
			"const vec4 SurfaceAlbedoFoamed = vec4(mix((" << albedo << ").rgb, " << C << ".rgb, SurfaceFoamCoverage), (" << albedo << ").a);" << Line::End <<
			"const float SurfaceRoughnessFoamed = mix(" << this->roughnessInputExpression() << ", " << P << ".z, SurfaceFoamCoverage);" << Line::End <<
			"const float SurfaceTransmissionFoamed = " << this->transmissionFactorExpression() << " * (1.0 - SurfaceFoamCoverage);";

		return true;
	}
}

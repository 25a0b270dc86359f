/* The sky material's GLSL: the view direction out of the dome's vertex stage, then the whole sky in the fragment stage,
 * from the atmosphere's tables and its per-frame texture (the star, the moons and the planets), composed and graded.
 * No branch of the fragment stage is decided by the material's block alone (whether a body has a map, which planet it
 * is): lavapipe (Mesa 22.3) folds the values of such a condition into a new compilation of the shader at every bind of
 * the pipeline and never frees the one it replaces, about 3 MB of host memory per draw. Those choices are selects
 * (mix() by a boolean), never a branch or a short-circuit && (glslang writes && as a branch on its left operand). */

#include "SkyAtmosphereResource.hpp"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include "Graphics/AtmosphereGLSL.hpp"
#include "Graphics/SkyAtmosphere.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/Declaration/Resources.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Names.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	namespace
	{
		using Tessaline::Code;
		using Tessaline::Location;

		constexpr auto Direction{"skyDirection"};
		constexpr auto FrameData{"skyFrameData"};
		constexpr std::array< const char *, 4 > MoonComponents{"x", "y", "z", "w"};

		/** @brief The texel x of the per-frame texture, as GLSL. */
		std::string
		frameTexel (const std::string & x)
		{
			return std::string{"texelFetch("} + FrameData + ", ivec2(" + x + ", 0), 0)";
		}

		std::string
		frameTexel (uint32_t x)
		{
			return frameTexel(std::to_string(x));
		}

		/** @brief The lines of one shading step, at the top of the stage's main. */
		class Emitter final
		{
			public:

				explicit Emitter (Tessaline::FragmentShader & stage) noexcept : m_stage{stage} { }

				/** @brief One line at that nesting depth (1: the main function's own). */
				void
				operator() (uint32_t depth, const std::string & text) const
				{
					Code{m_stage, Location::Top, depth} << text;
				}

			private:

				Tessaline::FragmentShader & m_stage;
		};

		/**
		 * @brief The equirectangular map coordinates of a body's local normal (x toward the viewer, y east, z north) and
		 * their screen gradients from the local normal's derivatives dl (one block per screen axis), into prefix + "Uv"
		 * and prefix + "Gradients".
		 */
		void
		emitMapCoordinates (const Emitter & line, uint32_t depth, const std::string & prefix)
		{
			const auto local = prefix + "Local";
			line(depth, "vec2 " + prefix + "Uv = vec2(0.5 + atan(" + local + ".y, " + local + ".x) / 6.28318531, 0.5 - asin(clamp(" + local + ".z, -1.0, 1.0)) / 3.14159265);");
			line(depth, "vec2 " + prefix + "Gradients[2];");
		}

		void
		emitGradient (const Emitter & line, uint32_t depth, const std::string & prefix, uint32_t axis, const std::string & dl)
		{
			const auto local = prefix + "Local";
			line(depth, prefix + "Gradients[" + std::to_string(axis) + "] = vec2((" + local + ".x * " + dl + ".y - " + local + ".y * " + dl + ".x) / (6.28318531 * max(dot(" + local + ".xy, " + local + ".xy), 1e-8)), -" + dl +
				".z / (3.14159265 * sqrt(max(1.0 - " + local + ".z * " + local + ".z, 1e-8))));");
		}

		constexpr std::array< const char *, 2 > DirectionDerivatives{"skyDirDx", "skyDirDy"};

		/* Step 4: the sky radiance from the sky-view table, and the transmittance along the view that every body shares. */
		void
		emitSky (const Emitter & line)
		{
			line(1, std::string{"vec3 skyDir = normalize("} + Direction + ");");
			line(1, "vec4 skyFrame0 = " + frameTexel(0U) + ";");
			line(1, "vec4 skyFrame1 = " + frameTexel(1U) + ";");
			line(1, "vec3 skyStarDir = skyFrame0.xyz;");
			line(1, "float skyViewHeight = skyFrame1.w;");
			line(1, "vec3 skyLookup = atmSkyViewLookup(skyDir, skyStarDir, skyViewHeight);");
			line(1, "bool skyHitsGround = skyLookup.z > 0.5;");
			line(1, "vec3 skyRadiance = textureLod(skyViewLut, skyLookup.xy, 0.0).rgb * skyFrame1.rgb;");
			line(1, "vec3 skyTransmittance = textureLod(skyTransmittanceLut, atmTransmittanceParametersToUv(skyViewHeight, skyDir.y), 0.0).rgb;");
		}

		/* Step 5: the star disc, limb-darkened at constant power, its pre-exposed peak bounded. */
		void
		emitStarDisc (const Emitter & line, float ceiling)
		{
			/* Default formatting: 32768 is written as an integer literal, which GLSL converts. */
			std::ostringstream number;
			number << ceiling;
			const auto ceilingText = number.str();

			line(1, "float skyCosRadius = skyFrame0.w;");
			line(1, "float skyCosAngle = dot(skyDir, skyStarDir);");
			line(1, "float skyEdge = max(fwidth(skyCosAngle), 1e-7);");
			line(1, "vec3 skySunDisc = vec3(0.0);");
			line(1, "if ( all(bvec2(" + Tessaline::MaterialUB("skyStar") + ".y > 0.5, !skyHitsGround)) )");
			line(1, "{");
			line(2, "float skyDiscCoverage = smoothstep(skyCosRadius - skyEdge, skyCosRadius + skyEdge, skyCosAngle);");
			line(2, "if ( skyDiscCoverage > 0.0 )");
			line(2, "{");
			line(3, "float skyDiscSolidAngle = 2.0 * 3.14159265358979 * max(1.0 - skyCosRadius, 1e-9);");
			line(3, "float skyDiscRadius = acos(clamp(skyCosRadius, -1.0, 1.0));");
			line(3, "float skyDiscRadial = clamp(acos(clamp(skyCosAngle, -1.0, 1.0)) / max(skyDiscRadius, 1e-6), 0.0, 1.0);");
			line(3, "float skyDiscMu = sqrt(max(1.0 - skyDiscRadial * skyDiscRadial, 0.0));");
			line(3, "float skyLimbCoefficient = " + Tessaline::MaterialUB("skyStar") + ".z;");
			line(3, "float skyLimb = (1.0 - skyLimbCoefficient * (1.0 - skyDiscMu)) / (1.0 - skyLimbCoefficient / 3.0);");
			line(3, "vec3 skyDisc = skyFrame1.rgb / skyDiscSolidAngle * skyLimb * skyTransmittance;");
			line(3, "float skyDiscPeak = max(max(skyDisc.r, skyDisc.g), skyDisc.b) * " + Tessaline::ViewUB("preExposure", false) + ";");
			line(3, "if ( skyDiscPeak > " + ceilingText + " )");
			line(3, "{");
			line(4, "skyDisc *= " + ceilingText + " / skyDiscPeak;");
			line(3, "}");
			line(3, "skySunDisc = skyDisc * skyDiscCoverage;");
			line(2, "}");
			line(1, "}");
		}

		/* Steps 6 and 7: up to four moons, each a sphere lit by the star with the lunar law, its map optional. */
		void
		emitMoons (const Emitter & line)
		{
			line(1, "int skyMoonCount = int(clamp(" + frameTexel(2U) + ".x, 0.0, 4.0));");
			line(1, "float skyEarthshineReflectance = atmLunarReflectance(1.0, 1.0, 0.0);");
			line(1, "vec3 skyDirDx = dFdx(skyDir);");
			line(1, "vec3 skyDirDy = dFdy(skyDir);");
			line(1, "float skyMoonCover = 0.0;");
			line(1, "vec3 skyMoonLight = vec3(0.0);");

			for ( uint32_t moon = 0; moon < SkyAtmosphereResource::MaxMoons; ++moon )
			{
				const auto index = std::to_string(moon);
				const auto p = "skyMoon" + index;
				const auto centre = p + "Centre";
				const auto cosAngle = p + "CosAngle";
				const auto normaliser = Tessaline::MaterialUB("skyMoonSurfaces") + "." + MoonComponents[moon];

				line(1, "if ( skyMoonCount > " + index + " )");
				line(1, "{");
				line(2, "vec4 " + centre + " = " + frameTexel(4 + 3 * moon) + ";");
				line(2, "float " + cosAngle + " = dot(skyDir, " + centre + ".xyz);");
				line(2, "float " + p + "Edge = max(fwidth(" + cosAngle + "), 1e-7);");
				line(2, "float " + p + "Coverage = skyHitsGround ? 0.0 : smoothstep(" + centre + ".w - " + p + "Edge, " + centre + ".w + " + p + "Edge, " + cosAngle + ");");
				line(2, "if ( " + p + "Coverage > 0.0 )");
				line(2, "{");
				line(3, "vec4 " + p + "Light = " + frameTexel(5 + 3 * moon) + ";");
				line(3, "vec4 " + p + "Pole = " + frameTexel(6 + 3 * moon) + ";");
				/* The ray against the moon's sphere: its centre at unit distance, its angular radius's cosine in w. */
				line(3, "float " + p + "Half = sqrt(max(" + cosAngle + " * " + cosAngle + " - " + centre + ".w * " + centre + ".w, 0.0));");
				line(3, "float " + p + "Hit = " + cosAngle + " - " + p + "Half;");
				line(3, "vec3 " + p + "Point = skyDir * " + p + "Hit - " + centre + ".xyz;");
				line(3, "float " + p + "Radius = max(length(" + p + "Point), 1e-7);");
				line(3, "vec3 " + p + "Normal = " + p + "Point / " + p + "Radius;");
				line(3, "vec3 " + p + "Toward = -" + centre + ".xyz;");
				/* The moon's frame: its north as seen across the line of sight. */
				line(3, "vec3 " + p + "North = " + p + "Pole.xyz - " + p + "Toward * dot(" + p + "Pole.xyz, " + p + "Toward);");
				line(3, "if ( dot(" + p + "North, " + p + "North) < 1e-8 )");
				line(3, "{");
				line(4, p + "North = abs(" + p + "Toward.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);");
				line(4, p + "North -= " + p + "Toward * dot(" + p + "North, " + p + "Toward);");
				line(3, "}");
				line(3, p + "North = normalize(" + p + "North);");
				line(3, "vec3 " + p + "East = cross(" + p + "North, " + p + "Toward);");
				line(3, "vec3 " + p + "Local = vec3(dot(" + p + "Normal, " + p + "Toward), dot(" + p + "Normal, " + p + "East), dot(" + p + "Normal, " + p + "North));");
				emitMapCoordinates(line, 3, p);
				line(3, "float " + p + "Facing = min(dot(" + p + "Point, skyDir), -1e-3 * " + p + "Radius);");

				for ( uint32_t axis = 0; axis < 2; ++axis )
				{
					const std::string dd{DirectionDerivatives[axis]};
					line(3, "{");
					line(4, "vec3 skyDp = skyDir * (-" + p + "Hit * dot(" + p + "Point, " + dd + ") / " + p + "Facing) + " + dd + " * " + p + "Hit;");
					line(4, "vec3 skyDn = (skyDp - " + p + "Normal * dot(" + p + "Normal, skyDp)) / " + p + "Radius;");
					line(4, "vec3 skyDl = vec3(dot(skyDn, " + p + "Toward), dot(skyDn, " + p + "East), dot(skyDn, " + p + "North));");
					emitGradient(line, 4, p, axis, "skyDl");
					line(3, "}");
				}

				/* The photometry: the lunar law in the star's light, plus earthshine at full phase. */
				line(3, "float " + p + "Phase = acos(clamp(dot(skyStarDir, " + p + "Toward), -1.0, 1.0));");
				line(3, "float " + p + "CosEmission = max(dot(" + p + "Normal, -skyDir), 1e-4);");
				line(3, "float " + p + "Reflectance = atmLunarReflectance(dot(" + p + "Normal, skyStarDir), " + p + "CosEmission, " + p + "Phase) + " + p + "Light.w * skyEarthshineReflectance;");
				/* The map is sampled always (a moon without one samples a table) and chosen by a select: see the file's note. */
				line(3, "float " + p + "Mapped = dot(textureGrad(skyMoonSurface" + index + ", " + p + "Uv, " + p + "Gradients[0], " + p + "Gradients[1]).rgb, vec3(0.2126, 0.7152, 0.0722)) * " + normaliser + ";");
				line(3, p + "Reflectance *= mix(1.0, " + p + "Mapped, " + normaliser + " > 0.0);");
				line(3, "skyMoonLight += " + p + "Light.rgb * " + p + "Reflectance * skyTransmittance * " + p + "Coverage;");
				line(3, "skyMoonCover = max(skyMoonCover, " + p + "Coverage);");
				line(2, "}");
				line(1, "}");
			}
		}

		/* Step 8: up to eight planets, faded in by their apparent size, one of them textured. */
		void
		emitPlanets (const Emitter & line)
		{
			const auto surface = Tessaline::MaterialUB("skyPlanetSurface");
			const std::string p{"skyPlanet"};

			line(1, "int skyPlanetCount = int(clamp(" + frameTexel(2U) + ".y, 0.0, 8.0));");
			line(1, "float skyPixelAngle = max(max(length(skyDirDx), length(skyDirDy)), 1e-12);");
			line(1, "vec3 skyPlanetLight = vec3(0.0);");
			line(1, "float skyPlanetCover = 0.0;");
			line(1, "for ( int skyPlanet = 0; skyPlanet < skyPlanetCount; ++skyPlanet )");
			line(1, "{");
			line(2, "int skyPlanetTexel = " + std::to_string(SkyAtmosphere::PlanetTexels) + " + " + std::to_string(SkyAtmosphere::TexelsPerPlanet) + " * skyPlanet;");
			line(2, "vec4 skyPlanetCentre = " + frameTexel("skyPlanetTexel") + ";");
			line(2, "float skyPlanetSinR = max(skyPlanetCentre.w, 1e-12);");
			line(2, "float skyPlanetWeight = smoothstep(1.5, 3.0, 2.0 * skyPlanetSinR / skyPixelAngle);");
			line(2, "float skyPlanetAlong = dot(skyDir, skyPlanetCentre.xyz);");
			line(2, "vec3 skyPlanetOffset = skyDir - skyPlanetCentre.xyz * skyPlanetAlong;");
			line(2, "float skyPlanetRho = length(skyPlanetOffset) / skyPlanetSinR;");
			line(2, "float skyPlanetRhoEdge = skyPixelAngle / skyPlanetSinR;");
			line(2, "if ( skyPlanetWeight <= 0.0 || skyHitsGround || skyPlanetRho >= 1.0 + skyPlanetRhoEdge || skyPlanetAlong <= 0.0 )");
			line(2, "{");
			line(3, "continue;");
			line(2, "}");
			line(2, "vec4 skyPlanetLightK = " + frameTexel("skyPlanetTexel + 1") + ";");
			line(2, "vec4 skyPlanetPole = " + frameTexel("skyPlanetTexel + 2") + ";");
			line(2, "vec4 skyPlanetMeridian = " + frameTexel("skyPlanetTexel + 3") + ";");
			line(2, "vec3 skyPlanetLightDir = " + frameTexel("skyPlanetTexel + 4") + ".xyz;");
			line(2, "float skyPlanetDepth = sqrt(max(1.0 - min(skyPlanetRho * skyPlanetRho, 1.0), 0.0));");
			line(2, "vec3 skyPlanetNormal = normalize(skyPlanetOffset / skyPlanetSinR - skyPlanetCentre.xyz * skyPlanetDepth);");
			line(2, "float skyPlanetMu0 = max(dot(skyPlanetNormal, skyPlanetLightDir), 0.0);");
			line(2, "float skyPlanetMu = max(dot(skyPlanetNormal, -skyDir), 1e-4);");
			line(2, "float skyPlanetShape = skyPlanetLightK.w > 0.5 ? skyPlanetMu0 / (skyPlanetMu0 + skyPlanetMu) : skyPlanetMu0;");
			line(2, "vec3 skyPlanetRadiance = skyPlanetLightK.rgb * skyPlanetShape;");
			/* The textured planet's radiance is computed for every planet and chosen by a select: see the file's note. */
			line(2, "bool skyPlanetMapped = all(bvec2(" + surface + ".x > 0.0, skyPlanet == int(" + surface + ".y + 0.5)));");
			line(2, "{");
			line(3, "vec3 skyPlanetEast = cross(skyPlanetPole.xyz, skyPlanetMeridian.xyz);");
			line(3, "vec3 skyPlanetLocal = vec3(dot(skyPlanetNormal, skyPlanetMeridian.xyz), dot(skyPlanetNormal, skyPlanetEast), dot(skyPlanetNormal, skyPlanetPole.xyz));");
			emitMapCoordinates(line, 3, p);

			for ( uint32_t axis = 0; axis < 2; ++axis )
			{
				const std::string dd{DirectionDerivatives[axis]};
				line(3, "{");
				line(4, "vec3 skyDo = " + dd + " - skyPlanetCentre.xyz * dot(" + dd + ", skyPlanetCentre.xyz);");
				line(4, "float skyDdepth = -dot(skyPlanetOffset, skyDo) / (skyPlanetSinR * skyPlanetSinR * max(skyPlanetDepth, 1e-3));");
				line(4, "vec3 skyDn = skyDo / skyPlanetSinR - skyPlanetCentre.xyz * skyDdepth;");
				line(4, "vec3 skyDl = vec3(dot(skyDn, skyPlanetMeridian.xyz), dot(skyDn, skyPlanetEast), dot(skyDn, skyPlanetPole.xyz));");
				emitGradient(line, 4, p, axis, "skyDl");
				line(3, "}");
			}

			line(3, "vec3 skyPlanetMapRadiance = skyPlanetPole.w * skyPlanetShape * textureGrad(skyPlanetSurfaceMap, skyPlanetUv, skyPlanetGradients[0], skyPlanetGradients[1]).rgb * " + surface + ".x;");
			line(3, "skyPlanetRadiance = mix(skyPlanetRadiance, skyPlanetMapRadiance, bvec3(skyPlanetMapped));");
			line(2, "}");
			line(2, "float skyPlanetEdge = 1.0 - smoothstep(1.0 - skyPlanetRhoEdge, 1.0 + skyPlanetRhoEdge, skyPlanetRho);");
			line(2, "skyPlanetLight += skyPlanetRadiance * skyTransmittance * skyPlanetEdge * skyPlanetWeight / (1.0 + skyPlanetRhoEdge * skyPlanetRhoEdge / 3.0);");
			line(2, "skyPlanetCover = max(skyPlanetCover, skyPlanetEdge * skyPlanetWeight);");
			line(1, "}");
		}

		/* Steps 9 and 10: moons hide the planets and the disc, planets the disc; then the grading. */
		void
		emitComposition (const Emitter & line)
		{
			line(1, "skyRadiance += skySunDisc * (1.0 - max(skyMoonCover, skyPlanetCover)) + skyPlanetLight * (1.0 - skyMoonCover) + skyMoonLight;");
			line(1, "skyRadiance = atmGrade(skyRadiance, " + Tessaline::MaterialUB("skyGrading") + ", " + Tessaline::MaterialUB("skyStar") + ".x);");
		}

		/** @brief One of the atmosphere's functions as a stage function. */
		Tessaline::Declaration::Function
		toFunction (const AtmosphereGLSL::FunctionSource & source)
		{
			const std::string name{source.name};
			const std::string returnType{source.returnType};
			Tessaline::Declaration::Function function{name.c_str(), returnType.c_str()};

			for ( uint32_t index = 0; index < std::min< uint32_t >(source.parameterCount, 4); ++index )
			{
				const std::string type{source.parameters[index].type};
				const std::string parameter{source.parameters[index].name};
				function.addInParameter(type.c_str(), parameter.c_str());
			}

			std::string body{source.body};

			if ( !body.empty() && body.back() != '\n' )
			{
				body += '\n';
			}

			function.addInstruction(body);

			return function;
		}
	}

	Tessaline::Declaration::UniformBlock
	SkyAtmosphereResource::getUniformBlock (uint32_t set, uint32_t binding) const
	{
		using Tessaline::Declaration::VariableType;

		Tessaline::Declaration::UniformBlock block{set, binding, Tessaline::Declaration::MemoryLayout::Std140, "SkyAtmosphereMaterial", "ubMaterial"};
		block.addMember(VariableType::Vec4, "skyGrading");
		block.addMember(VariableType::Vec4, "skyStar");
		block.addMember(VariableType::Vec4, "skyMoonSurfaces");
		block.addMember(VariableType::Vec4, "skyPlanetSurface");

		return block;
	}

	bool
	SkyAtmosphereResource::generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' is not created ! It can't generate a vertex shader source code.";

			return false;
		}

		if ( !vertexStage.declare(Tessaline::Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec3", Direction, "smooth"}) )
		{
			return false;
		}

		/* The dome is centred on the viewer: its vertex position is the view direction. */
		Code{vertexStage, Location::Output} << Direction << " = " << "vaVertex" << ';';

		return true;
	}

	bool
	SkyAtmosphereResource::generateFragmentShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & /*lightGenerator*/, Tessaline::FragmentShader & fragmentShader) const
	{
		using namespace Tessaline::Declaration;

		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The sky material '" << this->name() << "' is not created ! It can't generate a fragment shader source code.";

			return false;
		}

		const auto set = generator.setIndexes().set(Tessaline::SetType::PerModelLayer);

		if ( !generator.declareMaterialUniformBlock(*this, fragmentShader, 0) || !generator.declareViewUniformBlock(fragmentShader, 0) )
		{
			return false;
		}

		UniformBlock parameters{set, 1, MemoryLayout::Std140, "AtmosphereParameters", "atmosphere"};

		for ( const auto * member : {"radii", "rayleighScattering", "mieScattering", "mieExtinction", "mieAbsorption", "absorptionExtinction", "groundAlbedo", "miePhaseG"} )
		{
			parameters.addMember(VariableType::Vec4, member);
		}

		if ( !fragmentShader.declare(parameters) )
		{
			return false;
		}

		constexpr std::array< const char *, 8 > Samplers{"skyViewLut", "skyTransmittanceLut", FrameData, "skyMoonSurface0", "skyMoonSurface1", "skyMoonSurface2", "skyMoonSurface3", "skyPlanetSurfaceMap"};

		for ( uint32_t index = 0; index < Samplers.size(); ++index )
		{
			if ( !fragmentShader.declare(Sampler{set, 2 + index, "sampler2D", Samplers[index]}) )
			{
				return false;
			}
		}

		for ( const auto * source : AtmosphereGLSL::skyFunctions() )
		{
			if ( !fragmentShader.declare(toFunction(*source)) )
			{
				TraceError{ClassId} << "Unable to declare the atmosphere function '" << source->name << "' in the sky material '" << this->name() << "' !";

				return false;
			}
		}

		const Emitter line{fragmentShader};

		emitSky(line);
		emitStarDisc(line, StarDiscCeiling);
		emitMoons(line);
		emitPlanets(line);
		emitComposition(line);

		return true;
	}
}

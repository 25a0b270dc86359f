#include "LightGenerator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "AbstractVertexStage.hpp"
#include "CodeGeneratorInterface.hpp"
#include "Declaration/Function.hpp"
#include "Declaration/StageInterface.hpp"
#include "FragmentShader.hpp"
#include "Generator/Abstract.hpp"
#include "LightGeneratorText.hpp"
#include "Names.hpp"

namespace Ovl::Tessaline
{
	using LightGeneratorText::fixedSix;

	namespace
	{
		constexpr auto DirectionWorldSpace{"DirectionWorldSpace"};
		constexpr auto PositionLightSpace{"PositionLightSpace"};

		/** @brief The world-anchored hash of the kernel rotations, in [0, 1). */
		constexpr auto WorldHashStart{"fract(sin(dot("};
		constexpr auto WorldHashEnd{", vec3(12.9898, 78.233, 37.719))) * 43758.5453)"};

		/** @brief The world-position hash of the kernel rotations. */
		std::string
		worldHash (const std::string & worldPosition)
		{
			return std::string{WorldHashStart} + worldPosition + WorldHashEnd;
		}

		/** @brief The last line of every fragment block: fully shadowed fragments write nothing. */
		void
		appendDiscard (std::ostringstream & code, bool discard)
		{
			if ( discard )
			{
				code << "\tif ( shadowFactor <= 0.0 ) { discard; }\n";
			}
		}

		/** @brief The comment on the kernel rotations of the emitted text. */
		constexpr auto WorldAnchoredComment{
			"\t\t/* The kernel rotation is hashed from the world position, never from the window position: a screen-space\n"
			"\t\t * pattern is fixed on the screen and surfaces crawl through it as the camera moves. */\n"};

		constexpr std::array< std::array< const char *, 2 >, 16 > PoissonDisk{{
			{"-0.94201624", "-0.39906216"}, {"0.94558609", "-0.76890725"}, {"-0.09418410", "-0.92938870"}, {"0.34495938", "0.29387760"},
			{"-0.91588581", "0.45771432"}, {"-0.81544232", "-0.87912464"}, {"-0.38277543", "0.27676845"}, {"0.97484398", "0.75648379"},
			{"0.44323325", "-0.97511554"}, {"0.53742981", "-0.47373420"}, {"-0.26496911", "-0.41893023"}, {"0.79197514", "0.19090188"},
			{"-0.24188840", "0.99706507"}, {"-0.81409955", "0.91437590"}, {"0.19984126", "0.78641367"}, {"0.14383161", "-0.14100790"}}};

		constexpr std::array< std::array< const char *, 3 >, 20 > PoissonSphere{{
			{"0.5381", "0.1856", "-0.4319"}, {"0.1379", "0.2486", "0.4430"}, {"0.3371", "0.5679", "-0.0057"}, {"-0.6999", "-0.0451", "-0.0019"},
			{"0.0689", "-0.1598", "-0.8547"}, {"0.0560", "0.0069", "-0.1843"}, {"-0.0146", "0.1402", "0.0762"}, {"0.0100", "-0.1924", "-0.0344"},
			{"-0.3577", "-0.5301", "-0.4358"}, {"-0.3169", "0.1063", "0.0158"}, {"0.0103", "-0.5869", "0.0046"}, {"-0.0897", "-0.4940", "0.3287"},
			{"0.7119", "-0.0154", "-0.0918"}, {"-0.0533", "0.0596", "-0.5411"}, {"0.0352", "-0.0631", "0.5460"}, {"-0.4776", "0.2847", "-0.0271"},
			{"-0.2420", "0.5763", "0.3370"}, {"0.5765", "0.3331", "0.5170"}, {"-0.5836", "-0.3541", "0.2407"}, {"0.2890", "0.7152", "-0.2167"}}};

		std::string
		poissonDiskTable ()
		{
			std::string table = "\t\tconst vec2 poissonDisk[16] = vec2[](";

			for ( size_t index = 0; index < PoissonDisk.size(); ++index )
			{
				table += std::string{index > 0 ? ", " : ""} + "vec2(" + PoissonDisk[index][0] + ", " + PoissonDisk[index][1] + ")";
			}

			return table + ");\n";
		}

		std::string
		poissonSphereTable ()
		{
			std::string table = "\tconst vec3 poissonSphere[20] = vec3[](";

			for ( size_t index = 0; index < PoissonSphere.size(); ++index )
			{
				table += std::string{index > 0 ? ", " : ""} + "vec3(" + PoissonSphere[index][0] + ", " + PoissonSphere[index][1] + ", " + PoissonSphere[index][2] + ")";
			}

			return table + ");\n";
		}

		/** @brief The length of the first row of the cascade matrix's upper 3×3: the cascade's inverse radius. */
		std::string
		firstRowLength (const char * matrix)
		{
			return std::string{"length(vec3("} + matrix + "[0][0], " + matrix + "[1][0], " + matrix + "[2][0]))";
		}
	}

	/** @brief The point lies inside the light's projection volume (tested before the division by w). */
	static std::string
	insideShadowVolumeCondition (const std::string & coordinates)
	{
		const auto & c = coordinates;

		return c + ".z >= 0.0 && " + c + ".z <= " + c + ".w && " + c + ".x >= 0.0 && " + c + ".x <= " + c + ".w && " + c + ".y >= 0.0 && " + c + ".y <= " + c + ".w";
	}

	bool
	LightGenerator::generateVertexShaderShadowMapCode (Generator::Abstract & generator, AbstractVertexStage & vertexStage, bool cubemap) const
	{
		const auto position = std::string{"vec4("} + vertexStage.vertexPositionExpression() + ", 1.0)";
		const auto * output = cubemap ? DirectionWorldSpace : PositionLightSpace;

		if ( !vertexStage.declare(Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec4", output, "smooth"}) )
		{
			return false;
		}

		std::string modelMatrix;

		if ( vertexStage.isFeatureEnabled(VertexFeature::Instancing) )
		{
			modelMatrix = vertexStage.isFeatureEnabled(VertexFeature::BillBoarding) ? "svSpriteModelMatrix" : "vaModelMatrix";
		}
		else if ( vertexStage.isFeatureEnabled(VertexFeature::InstanceTransforms) )
		{
			modelMatrix = "svInstanceModelMatrix";
		}
		else
		{
			modelMatrix = std::string{PushedModelMatrix};
		}

		if ( cubemap )
		{
			Code{vertexStage, Location::Output} << output << " = " << this->lightPositionWorldSpace() << " - " << modelMatrix << " * " << position << ";";
		}
		else
		{
			Code{vertexStage, Location::Output} << output << " = " << LightUB("viewProjectionMatrix") << " * " << modelMatrix << " * " << position << ";";
		}

		return true;
	}

	std::string
	LightGenerator::generate2DShadowMapCode (const std::string & sampler, const std::string & coordinates) const
	{
		std::ostringstream code;

		code <<
			"\t/* Shadow map (2D): one comparison. */\n"
			"\tfloat shadowFactor = 1.0;\n\n"
			"\tif ( " << insideShadowVolumeCondition(coordinates) << " )\n"
			"\t{\n"
			"\t\tshadowFactor = textureProj(" << sampler << ", " << coordinates << ");\n"
			"\t}\n";

		appendDiscard(code, m_discardUnlitFragments);

		return code.str();
	}

	std::string
	LightGenerator::generate2DShadowMapPCFCode (const std::string & sampler, const std::string & coordinates, const std::string & worldPosition) const
	{
		const auto samples = m_pcfSampleCount;
		const auto side = 2 * samples + 1;
		const auto & c = coordinates;

		std::ostringstream code;

		code <<
			"\t/* Shadow map (2D), percentage-closer filtering. */\n"
			"\tfloat shadowFactor = 1.0;\n\n"
			"\tif ( " << insideShadowVolumeCondition(c) << " )\n"
			"\t{\n"
			"\t\tconst vec2 texelSize = 1.0 / vec2(textureSize(" << sampler << ", 0));\n"
			"\t\tconst float filterRadius = " << LightUB("pcfRadius") << ";\n\n"
			"\t\tshadowFactor = 0.0;\n\n";

		switch ( m_pcfMethod )
		{
			case PCFMethod::Performance :
				code <<
					"\t\t/* Regular grid. */\n"
					"\t\tconst int offset = " << samples << ";\n\n"
					"\t\tfor ( int idy = -offset; idy <= offset; idy++ )\n"
					"\t\t{\n"
					"\t\t\tfor ( int idx = -offset; idx <= offset; idx++ )\n"
					"\t\t\t{\n"
					"\t\t\t\tvec4 offsetCoords = " << c << ";\n"
					"\t\t\t\toffsetCoords.xy += vec2(idx, idy) * filterRadius * texelSize * " << c << ".w;\n"
					"\t\t\t\tshadowFactor += textureProj(" << sampler << ", offsetCoords);\n"
					"\t\t\t}\n"
					"\t\t}\n\n"
					"\t\tshadowFactor /= pow(float(offset) * 2.0 + 1.0, 2);\n";
				break;

			case PCFMethod::Balanced :
				code <<
					"\t\t/* Vogel disk. */\n" << WorldAnchoredComment <<
					"\t\tconst float goldenAngle = 2.399963;\n"
					"\t\tconst float rotationAngle = " << worldHash(worldPosition) << " * 6.283185;\n"
					"\t\tconst int sampleCount = " << side * side << ";\n\n"
					"\t\tfor ( int i = 0; i < sampleCount; i++ )\n"
					"\t\t{\n"
					"\t\t\tconst float r = sqrt((float(i) + 0.5) / float(sampleCount));\n"
					"\t\t\tconst float theta = float(i) * goldenAngle + rotationAngle;\n"
					"\t\t\tvec4 offsetCoords = " << c << ";\n"
					"\t\t\toffsetCoords.xy += vec2(cos(theta), sin(theta)) * r * filterRadius * texelSize * " << c << ".w;\n"
					"\t\t\tshadowFactor += textureProj(" << sampler << ", offsetCoords);\n"
					"\t\t}\n\n"
					"\t\tshadowFactor /= float(sampleCount);\n";
				break;

			case PCFMethod::Quality :
				code <<
					"\t\t/* Rotated Poisson disk. */\n" << WorldAnchoredComment << poissonDiskTable() <<
					"\t\tconst float rotationAngle = " << worldHash(worldPosition) << " * 6.283185;\n"
					"\t\tconst float cosRot = cos(rotationAngle);\n"
					"\t\tconst float sinRot = sin(rotationAngle);\n\n"
					"\t\tfor ( int i = 0; i < 16; i++ )\n"
					"\t\t{\n"
					"\t\t\tconst vec2 rotated = vec2(poissonDisk[i].x * cosRot - poissonDisk[i].y * sinRot, poissonDisk[i].x * sinRot + poissonDisk[i].y * cosRot);\n"
					"\t\t\tvec4 offsetCoords = " << c << ";\n"
					"\t\t\toffsetCoords.xy += rotated * filterRadius * texelSize * " << c << ".w;\n"
					"\t\t\tshadowFactor += textureProj(" << sampler << ", offsetCoords);\n"
					"\t\t}\n\n"
					"\t\tshadowFactor /= 16.0;\n";
				break;

			case PCFMethod::Ultra :
				code <<
					"\t\t/* Gathered grid: four comparisons per gather. */\n"
					"\t\tconst vec3 projCoords = " << c << ".xyz / " << c << ".w;\n"
					"\t\tconst int gatherOffset = " << samples + 1 << ";\n"
					"\t\tfloat totalWeight = 0.0;\n\n"
					"\t\tfor ( int gy = -gatherOffset; gy <= gatherOffset; gy++ )\n"
					"\t\t{\n"
					"\t\t\tfor ( int gx = -gatherOffset; gx <= gatherOffset; gx++ )\n"
					"\t\t\t{\n"
					"\t\t\t\tconst vec4 gathered = textureGather(" << sampler << ", projCoords.xy + vec2(gx, gy) * 2.0 * texelSize * filterRadius, projCoords.z);\n"
					"\t\t\t\tshadowFactor += gathered.x + gathered.y + gathered.z + gathered.w;\n"
					"\t\t\t\ttotalWeight += 4.0;\n"
					"\t\t\t}\n"
					"\t\t}\n\n"
					"\t\tshadowFactor /= totalWeight;\n";
				break;
		}

		code << "\t}\n";

		appendDiscard(code, m_discardUnlitFragments);

		return code.str();
	}

	std::string
	LightGenerator::generate3DShadowMapCode (const std::string & sampler, const std::string & direction, const std::string & nearFar) const
	{
		const auto & d = direction;

		std::ostringstream code;

		code <<
			"\t/* Shadow map (cube): the distance to the nearest occluder over the light radius. */\n"
			"\tfloat shadowFactor = 1.0;\n"
			"\tconst vec3 lookupVector = vec3(-" << d << ".x, -" << d << ".y, -" << d << ".z);\n"
			"\tconst float smallestDepth = texture(" << sampler << ", lookupVector).r * " << nearFar << ".y;\n"
			"\tconst float depth = length(lookupVector);\n"
			"\tconst float bias = max(" << LightUB("shadowBias") << ", 0.005);\n\n"
			"\tif ( smallestDepth + bias < depth )\n"
			"\t{\n"
			"\t\tshadowFactor = 0.0;\n"
			"\t}\n";

		appendDiscard(code, m_discardUnlitFragments);

		return code.str();
	}

	std::string
	LightGenerator::generate3DShadowMapPCFCode (const std::string & sampler, const std::string & direction, const std::string & nearFar, const std::string & worldPosition) const
	{
		const auto & d = direction;
		/* The 3D kernels divide by N (grid step) and by the sample count less one (sphere): they take at least 1. */
		const auto samples = std::max(m_pcfSampleCount, 1U);
		const auto side = 2 * samples + 1;

		std::ostringstream code;

		code <<
			"\t/* Shadow map (cube), percentage-closer filtering. */\n"
			"\tconst vec3 lookupVector = vec3(-" << d << ".x, -" << d << ".y, -" << d << ".z);\n"
			"\tconst float depth = length(lookupVector);\n"
			"\tconst float bias = " << LightUB("shadowBias") << ";\n"
			"\tconst float filterRadius = depth * " << LightUB("pcfRadius") << ";\n"
			"\tfloat shadowFactor = 0.0;\n\n";

		const auto sampleLine = [&code, &sampler, &nearFar] (const char * indentation) {
			code <<
				indentation << "const float sampledDepth = texture(" << sampler << ", sampleDir).r * " << nearFar << ".y;\n" <<
				indentation << "shadowFactor += sampledDepth + bias >= depth ? 1.0 : 0.0;\n";
		};

		switch ( m_pcfMethod )
		{
			case PCFMethod::Performance :
				code <<
					"\t/* Regular 3D grid. */\n"
					"\tconst int offset = " << samples << ";\n"
					"\tconst float step = filterRadius / float(offset);\n\n"
					"\tfor ( int z = -offset; z <= offset; z++ )\n"
					"\t{\n"
					"\t\tfor ( int y = -offset; y <= offset; y++ )\n"
					"\t\t{\n"
					"\t\t\tfor ( int x = -offset; x <= offset; x++ )\n"
					"\t\t\t{\n"
					"\t\t\t\tconst vec3 sampleDir = lookupVector + vec3(x, y, z) * step;\n";
				sampleLine("\t\t\t\t");
				code <<
					"\t\t\t}\n"
					"\t\t}\n"
					"\t}\n\n"
					"\tshadowFactor /= " << side * side * side << ".0;\n";
				break;

			case PCFMethod::Balanced :
				code <<
					"\t/* Vogel sphere. */\n" << WorldAnchoredComment <<
					"\tconst float goldenRatio = 1.618033988749895;\n"
					"\tconst float pi = 3.14159265359;\n"
					"\tconst int sampleCount = " << side * side << ";\n"
					"\tconst float noise = " << worldHash(worldPosition) << ";\n\n"
					"\tfor ( int i = 0; i < sampleCount; i++ )\n"
					"\t{\n"
					"\t\tconst float y = 1.0 - (float(i) / float(sampleCount - 1)) * 2.0;\n"
					"\t\tconst float radiusAtY = sqrt(1.0 - y * y);\n"
					"\t\tconst float theta = float(i) * 2.0 * pi / goldenRatio + noise * 2.0 * pi;\n"
					"\t\tconst vec3 offset = vec3(cos(theta) * radiusAtY, y, sin(theta) * radiusAtY);\n"
					"\t\tconst vec3 sampleDir = lookupVector + offset * filterRadius;\n";
				sampleLine("\t\t");
				code <<
					"\t}\n\n"
					"\tshadowFactor /= float(sampleCount);\n";
				break;

			case PCFMethod::Quality :
			case PCFMethod::Ultra :
				if ( m_pcfMethod == PCFMethod::Ultra )
				{
					code << "\t/* Cube maps have no gathered variant: the rotated Poisson sphere serves Ultra. */\n";
				}

				code <<
					"\t/* Rotated Poisson sphere. */\n" << WorldAnchoredComment << poissonSphereTable() <<
					"\tconst float noise = " << worldHash(worldPosition) << " * 6.283185;\n"
					"\tconst mat3 rotation = mat3(vec3(cos(noise), sin(noise), 0.0), vec3(-sin(noise), cos(noise), 0.0), vec3(0.0, 0.0, 1.0));\n\n"
					"\tfor ( int i = 0; i < 20; i++ )\n"
					"\t{\n"
					"\t\tconst vec3 offset = rotation * poissonSphere[i];\n"
					"\t\tconst vec3 sampleDir = lookupVector + offset * filterRadius;\n";
				sampleLine("\t\t");
				code <<
					"\t}\n\n"
					"\tshadowFactor /= 20.0;\n";
				break;
		}

		appendDiscard(code, m_discardUnlitFragments);

		return code.str();
	}

	std::string
	LightGenerator::generateCSMShadowMapCode (const CascadedShadowInput & input, FragmentShader & fragmentShader) const
	{
		const bool normalOffset = m_normalOffsetScale > 0.0F;
		const auto samples = m_pcfSampleCount;
		const auto side = 2 * samples + 1;

		/* 1. The lookup in one cascade. */
		Declaration::Function sampleCascade{"ovCSMSampleCascade", "float"};
		sampleCascade.addInParameter("sampler2DArrayShadow", "shadowMap");
		sampleCascade.addInParameter("mat4", "cascadeMatrix");
		sampleCascade.addInParameter("int", "cascadeIndex");
		sampleCascade.addInParameter("vec3", "worldPosition");
		sampleCascade.addInParameter("float", "cascadeShadowBias");

		std::ostringstream body;

		if ( normalOffset )
		{
			sampleCascade.addInParameter("vec3", "surfaceNormal");
			sampleCascade.addInParameter("vec3", "lightDirection");

			body <<
				"\t/* Normal offset weighted by the sine between normal and light: none head-on, full at grazing incidence. */\n"
				"\tconst float texelWorldSize = 2.0 / (float(textureSize(shadowMap, 0).x) * " << firstRowLength("cascadeMatrix") << ");\n"
				"\tconst vec3 offsetNormal = normalize(surfaceNormal);\n"
				"\tconst float normalOffsetNdotL = clamp(dot(offsetNormal, -normalize(lightDirection)), 0.0, 1.0);\n"
				"\tconst float normalOffsetSlope = sqrt(max(0.0, 1.0 - normalOffsetNdotL * normalOffsetNdotL));\n"
				"\tconst vec3 offsetPosition = worldPosition + offsetNormal * (texelWorldSize * normalOffsetSlope * " << fixedSix(m_normalOffsetScale) << ");\n"
				"\tconst vec4 posLightSpace = cascadeMatrix * vec4(offsetPosition, 1.0);\n";
		}
		else
		{
			body << "\tconst vec4 posLightSpace = cascadeMatrix * vec4(worldPosition, 1.0);\n";
		}

		body <<
			"\tvec3 projCoords = posLightSpace.xyz / posLightSpace.w;\n"
			"\tprojCoords.xy = projCoords.xy * 0.5 + 0.5;\n\n"
			"\t/* The bias is in world units. */\n"
			"\tconst float cascadeInverseRadius = " << firstRowLength("cascadeMatrix") << ";\n"
			"\tprojCoords.z -= cascadeShadowBias * cascadeInverseRadius / 3.0;\n\n"
			"\t/* Outside a cascade's depth range the fragment is lit. */\n"
			"\tif ( projCoords.z < 0.0 || projCoords.z > 1.0 )\n"
			"\t{\n"
			"\t\treturn 1.0;\n"
			"\t}\n\n";

		if ( m_pcfEnabled )
		{
			body <<
				"\tfloat shadowFactor = 0.0;\n"
				"\tconst vec2 texelSize = 1.0 / vec2(textureSize(shadowMap, 0).xy);\n"
				"\tconst int offset = " << samples << ";\n\n"
				"\tfor ( int idy = -offset; idy <= offset; idy++ )\n"
				"\t{\n"
				"\t\tfor ( int idx = -offset; idx <= offset; idx++ )\n"
				"\t\t{\n"
				"\t\t\tshadowFactor += texture(shadowMap, vec4(projCoords.xy + vec2(idx, idy) * texelSize, float(cascadeIndex), projCoords.z));\n"
				"\t\t}\n"
				"\t}\n\n"
				"\treturn shadowFactor / " << side * side << ".0;\n";
		}
		else
		{
			body << "\treturn texture(shadowMap, vec4(projCoords.xy, float(cascadeIndex), projCoords.z));\n";
		}

		sampleCascade.addInstruction(body.str());

		/* A stage that already holds the function keeps it; the block calls it in any case. */
		static_cast< void >(fragmentShader.declare(sampleCascade));

		/* 2. The cascade of the fragment's view depth; beyond the last split, the last cascade. */
		const auto call = [&input, normalOffset] (const char * cascade) {
			std::string text = "ovCSMSampleCascade(" + input.sampler + ", " + input.cascadeMatrices + "[" + cascade + "], " + cascade + ", " + input.worldPosition + ", " + input.shadowBias;

			if ( normalOffset )
			{
				text += ", " + input.surfaceNormal + ", " + input.lightDirection;
			}

			return text + ")";
		};

		std::ostringstream code;

		code <<
			"\t/* Shadow map (cascaded). */\n"
			"\tfloat shadowFactor = 1.0;\n"
			"\tconst float viewDepth = abs(" << input.viewPosition << ".z);\n"
			"\tint cascadeIndex = 0;\n"
			"\tconst int numCascades = int(" << input.cascadeCount << ");\n\n"
			"\tfor ( int i = 0; i < numCascades; i++ )\n"
			"\t{\n"
			"\t\tcascadeIndex = i;\n\n"
			"\t\tif ( viewDepth < " << input.splitDistances << "[i] )\n"
			"\t\t{\n"
			"\t\t\tbreak;\n"
			"\t\t}\n"
			"\t}\n\n"
			"\tshadowFactor = " << call("cascadeIndex") << ";\n";

		/* 3. The blend into the next cascade over the last part of the range; the last cascade never blends. */
		if ( m_cascadeBlendRatio > 0.0F )
		{
			code <<
				"\n\tif ( cascadeIndex + 1 < numCascades )\n"
				"\t{\n"
				"\t\tconst float splitEnd = " << input.splitDistances << "[cascadeIndex];\n"
				"\t\tconst float splitStart = cascadeIndex > 0 ? " << input.splitDistances << "[cascadeIndex - 1] : 0.0;\n"
				"\t\tconst float band = (splitEnd - splitStart) * " << fixedSix(m_cascadeBlendRatio) << ";\n\n"
				"\t\tif ( band > 0.0 )\n"
				"\t\t{\n"
				"\t\t\tconst float blend = clamp((viewDepth - (splitEnd - band)) / band, 0.0, 1.0);\n\n"
				"\t\t\tif ( blend > 0.0 )\n"
				"\t\t\t{\n"
				"\t\t\t\tshadowFactor = mix(shadowFactor, " << call("cascadeIndex + 1") << ", blend);\n"
				"\t\t\t}\n"
				"\t\t}\n"
				"\t}\n";
		}

		appendDiscard(code, m_discardUnlitFragments);

		return code.str();
	}
}

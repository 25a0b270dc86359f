/*
 * Writes the fragment-stage GLSL that lights a surface with one direct light, as text appended
 * step by step to a FragmentShader. The configuration and the program's descriptor sets are first
 * condensed into a DirectPass, which steers the sampler declarations and the optional snippets.
 * The snippets communicate through GLSL names: the ray direction and lightFactor, then N, V, L and
 * H, then F0, F, kD and NdotL, then radiance, and last the sum into the fragment colour. A name
 * must be written before the snippet that reads it, so the order of the calls matters. The
 * material layers come from other LightGenerator methods that read the same names.
 */
#include "LightGenerator.hpp"
#include "LightGeneratorText.hpp"

#include "CodeGeneratorInterface.hpp"
#include "Declaration/Resources.hpp"
#include "FragmentShader.hpp"
#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "SetIndexes.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	using namespace Declaration;
	using Graphics::LightType;
	using Graphics::RenderPassType;
	using Keys::ShaderVariable::NormalViewSpace;
	using Keys::ShaderVariable::PositionViewSpace;
	using Keys::ShaderVariable::PositionWorldSpace;
	using Keys::ShaderVariable::ViewTBNMatrix;

	namespace
	{
		// These constants name a sampler both in its declaration and in the GLSL that reads it, so
		// a rename here reaches the two places together.
		constexpr auto ShadowMapSampler{"uShadowMapSampler"};
		constexpr auto LTCTablesSampler{"ltcTables"};
		constexpr auto Bindless2D{"uBindlessTextures2D"};
		constexpr auto BindlessCube{"uBindlessTexturesCube"};
		constexpr auto BindlessCubeArray{"uBindlessTexturesCubeArray"};

		/** @brief The bindless arrays' bindings in their set. */
		constexpr uint32_t Bindless2DBinding{1};
		constexpr uint32_t BindlessCubeBinding{3};
		constexpr uint32_t BindlessCubeArrayBinding{4};

		/** @brief The largest point count of a line light, the size of the block's points array. */
		constexpr auto LinePointLimit{"9"};

		/** @brief What one light pass writes, decided once from the pass and the program. */
		struct DirectPass
		{
			LightType lightType;
			// Already false for a line light, whatever the configuration asks: binding 1 of the
			// per-light set holds its tables instead of a shadow map.
			bool shadowMap;
			bool cascaded;
			/** @brief A projected texture is sampled (the cascaded blocks have no projection members). */
			bool colorProjection;
			// Set for a directional light as soon as the program has the bindless table. Whether
			// this particular light has a cloud map is settled in the shader, by its index.
			bool cloudShadow;
			uint32_t perLightSet;
			// May be SetIndexes::Unset. It is read for colour projection and cloud shadow, and
			// both are set only when the table exists.
			uint32_t bindlessSet;
		};

		/** @brief Whether the program has the bindless textures table: the flag and a set to find it in. */
		bool
		hasBindlessTable (const Generator::Abstract & generator)
		{
			// Both halves are needed: the flag tells that bindless textures are enabled, the index
			// that this program gave them a set. With the flag alone, the samplers would be
			// declared in an unset set.
			return generator.isFlagEnabled(Generator::UseBindlessTextures) && generator.setIndexes().set(SetType::PerBindless) != SetIndexes::Unset;
		}

		/** @brief The "discard" line of an unlit fragment. */
		void
		writeDiscard (FragmentShader & fragmentShader, bool discard)
		{
			if ( discard )
			{
				// Relies on lightFactor being declared already, so a call has to come after that
				// line. It may be written several times in one shader, each time after a new term
				// has had a chance to bring the factor to zero.
				Code{fragmentShader, Location::Main} << "if ( lightFactor <= 0.0 ) { discard; }";
			}
		}

		/** @brief The shadow map, the line light's tables and the bindless arrays, in this order; false at the first refusal. */
		bool
		declareSamplers (FragmentShader & fragmentShader, const DirectPass & pass)
		{
			// The shadow map and the line light's tables share binding 1 of the per-light set, so
			// one pass can declare one or the other but not both.
			if ( pass.shadowMap && pass.lightType != LightType::LineLight )
			{
				const char * type = "sampler2DShadow";

				if ( pass.lightType == LightType::PointLight )
				{
					// A plain samplerCube returns the stored value, so the comparison is left to
					// the shader code. The two Shadow types compare during the lookup.
					type = "samplerCube";
				}
				else if ( pass.cascaded )
				{
					type = "sampler2DArrayShadow";
				}

				if ( !fragmentShader.declare(Sampler{pass.perLightSet, 1, type, ShadowMapSampler}) )
				{
					return false;
				}
			}

			if ( pass.lightType == LightType::LineLight && !fragmentShader.declare(Sampler{pass.perLightSet, 1, "sampler2DArray", LTCTablesSampler}) )
			{
				return false;
			}

			// The body indexes the bindless arrays through nonuniformEXT, which GLSL accepts only
			// with this extension enabled. Both users of the arrays therefore have to be covered
			// by this test.
			if ( pass.colorProjection || pass.cloudShadow )
			{
				fragmentShader.setExtensionBehavior("GL_EXT_nonuniform_qualifier", "require");
			}

			if ( pass.colorProjection )
			{
				if ( pass.lightType == LightType::PointLight )
				{
					// A point light needs both arrays, since the choice between a still and an
					// animated cubemap is made in the shader from the light's frame index.
					if ( !fragmentShader.declare(Sampler{pass.bindlessSet, BindlessCubeBinding, "samplerCube", BindlessCube, Sampler::UnsizedArray}) ||
						 !fragmentShader.declare(Sampler{pass.bindlessSet, BindlessCubeArrayBinding, "samplerCubeArray", BindlessCubeArray, Sampler::UnsizedArray}) )
					{
						return false;
					}
				}
				else if ( !fragmentShader.declare(Sampler{pass.bindlessSet, Bindless2DBinding, "sampler2D", Bindless2D, Sampler::UnsizedArray}) )
				{
					return false;
				}
			}

			/* A directional pass with a colour projection has it already: the stage keeps the one declaration. */
			if ( pass.cloudShadow && !(pass.colorProjection && pass.lightType == LightType::DirectionalLight) &&
				 !fragmentShader.declare(Sampler{pass.bindlessSet, Bindless2DBinding, "sampler2D", Bindless2D, Sampler::UnsizedArray}) )
			{
				return false;
			}

			return true;
		}

		/** @brief Line lights: the polyline in view space and its point closest to the fragment give the direction. */
		void
		writeLinePolyline (FragmentShader & fragmentShader)
		{
			fragmentShader.addComment("Line light: the polyline in view space and its point closest to the fragment.");

			// The count is clamped to the array size so that no index passes the last point. Each
			// segment gives its closest point by a clamped projection: for a segment from (0,0,0)
			// to (4,0,0) and a fragment at (1,3,0), the parameter is 4 / 16 = 0.25, the candidate
			// (1,0,0), the distance 3 and the direction (0,1,0), from the light to the fragment.
			// The 1.0e-12 floor keeps two coincident points from dividing by zero, and a fragment
			// on the line gets a fixed direction.
			Code{fragmentShader, Location::Main}
				<< "const int linePointCount = clamp(int(" << LightUB("pointCount") << "), 0, " << LinePointLimit << ");" << Line::End
				<< "const vec3 lineFragment = " << PositionViewSpace << ".xyz;" << Line::End
				<< "vec3 linePoints[" << LinePointLimit << "];" << Line::Blank
				<< "for ( int index = 0; index < " << LinePointLimit << "; ++index )" << Line::End
				<< "{" << Line::End
				<< "\tlinePoints[index] = (" << LightGenerator::variable("lineViewMatrix") << " * vec4(" << LightUB("points") << "[index].xyz, 1.0)).xyz;" << Line::End
				<< "}" << Line::Blank
				<< "vec3 lineClosest = linePoints[0];" << Line::End
				<< "float lineClosestDistance = 3.4e38;" << Line::Blank
				<< "for ( int index = 0; index + 1 < linePointCount; ++index )" << Line::End
				<< "{" << Line::End
				<< "\tconst vec3 segmentStart = linePoints[index];" << Line::End
				<< "\tconst vec3 segment = linePoints[index + 1] - segmentStart;" << Line::End
				<< "\tconst vec3 candidate = segmentStart + segment * clamp(dot(lineFragment - segmentStart, segment) / max(dot(segment, segment), 1.0e-12), 0.0, 1.0);" << Line::End
				<< "\tconst float candidateDistance = length(lineFragment - candidate);" << Line::Blank
				<< "\tif ( candidateDistance < lineClosestDistance )" << Line::End
				<< "\t{" << Line::End
				<< "\t\tlineClosest = candidate;" << Line::End
				<< "\t\tlineClosestDistance = candidateDistance;" << Line::End
				<< "\t}" << Line::End
				<< "}" << Line::Blank
				<< "const vec3 rayDirectionViewSpace = lineClosestDistance > 1.0e-6 ? (lineFragment - lineClosest) / lineClosestDistance : vec3(0.0, 0.0, 1.0);";
		}

		/** @brief Line lights: the reach window replaces the falloff (the integral already decreases with distance). */
		void
		writeLineReach (FragmentShader & fragmentShader)
		{
			fragmentShader.addComment("The reach window over the light factor [Line]: the integral carries the falloff.");

			// With a radius of 10 and a distance of 5 the window is 1 - 0.5^4 = 0.9375, squared to
			// about 0.88; it reaches 0 at the radius. A radius of 0 or less leaves the light
			// unbounded. Fewer than two points form no segment, so the closest distance keeps its
			// huge start value; the last test turns such a light off even without a radius.
			Code{fragmentShader, Location::Main}
				<< "if ( " << LightUB("radius") << " > 0.0 )" << Line::End
				<< "{" << Line::End
				<< "\tconst float lineReach = clamp(1.0 - pow(lineClosestDistance / " << LightUB("radius") << ", 4.0), 0.0, 1.0);" << Line::End
				<< "\tlightFactor *= lineReach * lineReach;" << Line::End
				<< "}" << Line::Blank
				<< "if ( linePointCount < 2 )" << Line::End
				<< "{" << Line::End
				<< "\tlightFactor = 0.0;" << Line::End
				<< "}";
		}

		/** @brief Line lights: the LTC integrals over the polyline, the radiance of an equivalent light along L. */
		void
		writeLineRadiance (FragmentShader & fragmentShader)
		{
			// Reads linePoints, linePointCount and lineFragment from the polyline snippet, and N,
			// V, F0, NdotL, lightFactor and pbrFilteredRoughness from the shading steps. It has to
			// come after all of them.
			fragmentShader.addComment("Line light: the LTC integrals over the polyline (base lobe).");

			// The table coordinates run from 0.5/64 to 63.5/64, the centres of the first and last
			// of 64 texels, so the lookup stays off the borders. ltcFrame takes view-space vectors
			// into a frame with N as its third axis; when V is almost parallel to N its projection
			// vanishes, and a fixed axis replaces it. The final radiance is scaled so that the
			// usual albedo / pi * radiance * NdotL gives back albedo * lineDiffuse * lineRadiance.
			// The 0.05 floor bounds that scale at grazing angles, where the equality no longer
			// holds.
			Code{fragmentShader, Location::Main}
				<< "const float ltcNdotV = clamp(dot(N, V), 0.0, 1.0);" << Line::End
				<< "const vec2 ltcUV = vec2(clamp(pbrFilteredRoughness, 0.0, 1.0), sqrt(1.0 - ltcNdotV)) * (63.0 / 64.0) + vec2(0.5 / 64.0);" << Line::End
				<< "const vec4 ltcMatrix = texture(" << LTCTablesSampler << ", vec3(ltcUV, 0.0));" << Line::End
				<< "const vec4 ltcAmplitude = texture(" << LTCTablesSampler << ", vec3(ltcUV, 1.0));" << Line::End
				<< "const mat3 ltcInverse = mat3(vec3(ltcMatrix.x, 0.0, ltcMatrix.y), vec3(0.0, 1.0, 0.0), vec3(ltcMatrix.z, 0.0, ltcMatrix.w));" << Line::End
				<< "const mat3 ltcCofactor = inverse(transpose(ltcInverse));" << Line::Blank
				<< "vec3 ltcTangent = V - N * dot(V, N);" << Line::End
				<< "ltcTangent = dot(ltcTangent, ltcTangent) > 1.0e-8 ? normalize(ltcTangent) : normalize(cross(N, abs(N.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));" << Line::End
				<< "const mat3 ltcFrame = transpose(mat3(ltcTangent, cross(N, ltcTangent), N));" << Line::Blank
				<< "float lineDiffuse = 0.0;" << Line::End
				<< "float lineSpecular = 0.0;" << Line::Blank
				<< "for ( int index = 0; index + 1 < linePointCount; ++index )" << Line::End
				<< "{" << Line::End
				<< "\tconst vec3 p1 = ltcFrame * (linePoints[index] - lineFragment);" << Line::End
				<< "\tconst vec3 p2 = ltcFrame * (linePoints[index + 1] - lineFragment);" << Line::End
				<< "\tlineDiffuse += ltcLineDiffuse(p1, p2);" << Line::End
				<< "\tlineSpecular += ltcLineIntegral(ltcInverse, ltcCofactor, p1, p2);" << Line::End
				<< "}" << Line::Blank
				<< "lineDiffuse *= " << LightUB("tubeRadius") << ";" << Line::End
				<< "lineSpecular *= " << LightUB("tubeRadius") << ";" << Line::End
				<< "const vec3 lineSpecularColor = lineSpecular * (F0 * ltcAmplitude.x + (vec3(1.0) - F0) * ltcAmplitude.y);" << Line::End
				<< "const vec3 lineRadiance = " << LightUB("color") << ".rgb * " << LightUB("intensity") << " * lightFactor;" << Line::End
				<< "const vec3 radiance = lineRadiance * (3.14159265 * lineDiffuse / max(NdotL, 0.05));";
		}

		/** @brief The projected texture's tint, then its boost. */
		void
		writeColorProjection (FragmentShader & fragmentShader, const DirectPass & pass)
		{
			// Declared at the neutral value in every pass that calls this, so the radiance line
			// can multiply by it without knowing whether a texture is projected.
			Code{fragmentShader, Location::Main} << "vec3 projectionColor = vec3(1.0);";

			if ( !pass.colorProjection )
			{
				return;
			}

			fragmentShader.addComment("Sample the color projection texture from the bindless array.");

			if ( pass.lightType == LightType::PointLight )
			{
				// The indices travel as the bits of floats, hence floatBitsToUint. An index of
				// 0xFFFFFFFF means no texture and leaves the tint white; a frame index of
				// 0xFFFFFFFF selects the still cubemap, another value a layer of the cubemap
				// array. The braces keep the cp names local to this block.
				Code{fragmentShader, Location::Main}
					<< "{" << Line::End
					<< "\tconst uint cpIdx = floatBitsToUint(" << LightUB("colorProjectionIndex") << ");" << Line::End
					<< "\tconst uint cpFrameBits = floatBitsToUint(" << LightUB("colorProjectionFrameIndex") << ");" << Line::End
					<< "\tconst vec3 cpDir = -DirectionWorldSpace.xyz;" << Line::Blank
					<< "\tif ( cpIdx != 0xFFFFFFFFu && cpFrameBits == 0xFFFFFFFFu )" << Line::End
					<< "\t{" << Line::End
					<< "\t\tprojectionColor = texture(" << BindlessCube << "[nonuniformEXT(cpIdx)], cpDir).rgb;" << Line::End
					<< "\t}" << Line::End
					<< "\telse if ( cpIdx != 0xFFFFFFFFu )" << Line::End
					<< "\t{" << Line::End
					<< "\t\t/* The frame index picks the layer of an animated cubemap. */" << Line::End
					<< "\t\tprojectionColor = texture(" << BindlessCubeArray << "[nonuniformEXT(cpIdx)], vec4(cpDir, float(cpFrameBits))).rgb;" << Line::End
					<< "\t}" << Line::End
					<< "}";
			}
			else
			{
				// Spot and directional lights look the texture up with the fragment's light-space
				// position. The division by w applies the perspective of the projection; with w
				// equal to 1 it changes nothing.
				Code{fragmentShader, Location::Main}
					<< "{" << Line::End
					<< "\tconst uint cpIdx = floatBitsToUint(" << LightUB("colorProjectionIndex") << ");" << Line::Blank
					<< "\tif ( cpIdx != 0xFFFFFFFFu )" << Line::End
					<< "\t{" << Line::End
					<< "\t\tconst vec3 projCoords = PositionLightSpace.xyz / PositionLightSpace.w;" << Line::End
					<< "\t\tprojectionColor = texture(" << Bindless2D << "[nonuniformEXT(cpIdx)], projCoords.xy).rgb;" << Line::End
					<< "\t}" << Line::End
					<< "}";
			}

			// A positive boost turns the tint into a gain on top of the plain light: a texel of
			// 0.5 with a boost of 2 gives 1 + 0.5 * 2 = 2, and a black texel gives 1 instead of
			// darkening. At 0 or below the tint simply filters the light.
			Code{fragmentShader, Location::Main}
				<< "{" << Line::End
				<< "\tconst float cpBoost = " << LightUB("colorProjectionBoost") << ";" << Line::End
				<< "\tif ( cpBoost > 0.0 ) { projectionColor = vec3(1.0) + projectionColor * cpBoost; }" << Line::End
				<< "}";
		}

		/** @brief The clouds' transmittance along the light (Beer-Lambert over the optical depth crossed). */
		void
		writeCloudShadow (FragmentShader & fragmentShader, const DirectPass & pass)
		{
			// Like projectionColor, this exists with a neutral 1.0 even when the pass has no cloud
			// shadow, and it keeps that value when the index is 0xFFFFFFFF or the fragment falls
			// outside the map. Otherwise the depth crossed is capped by the total: with r = 0.2, g
			// = 2, b = 0.5 and a fragment depth of 0.7, min(0.5, 2 * 0.5) = 0.5 and about 61% of
			// the light passes. A fragment in front of the clouds crosses nothing and gets 1.
			Code{fragmentShader, Location::Main} << "float cloudShadow = 1.0;";

			if ( !pass.cloudShadow )
			{
				return;
			}

			/* The texel holds the depth the clouds begin at (r), their mean extinction (g) and total optical depth (b). */
			Code{fragmentShader, Location::Main}
				<< "{" << Line::End
				<< "\tconst uint csIdx = floatBitsToUint(" << LightUB("cloudShadowIndex") << ");" << Line::Blank
				<< "\tif ( csIdx != 0xFFFFFFFFu )" << Line::End
				<< "\t{" << Line::End
				<< "\t\tconst vec4 csMap = " << LightUB("cloudShadowMatrix") << " * vec4(" << PositionWorldSpace << ".xyz, 1.0);" << Line::Blank
				<< "\t\tif ( all(greaterThanEqual(csMap.xy, vec2(0.0))) && all(lessThanEqual(csMap.xy, vec2(1.0))) )" << Line::End
				<< "\t\t{" << Line::End
				<< "\t\t\tconst vec3 beer = textureLod(" << Bindless2D << "[nonuniformEXT(csIdx)], csMap.xy, 0.0).rgb;" << Line::End
				<< "\t\t\tcloudShadow = exp(-min(beer.b, beer.g * max(csMap.z - beer.r, 0.0)));" << Line::End
				<< "\t\t}" << Line::End
				<< "\t}" << Line::End
				<< "}";
		}
	}

	// Returns false when a texture projection lacks the bindless table, when a sampler or the line
	// light functions are refused, or when no fragment colour name is set. Text already written
	// stays in the fragment shader, so a caller must give up that shader on failure.
	bool
	LightGenerator::generatePBRFragmentShader (Generator::Abstract & generator, FragmentShader & fragmentShader, const LightPassConfiguration & configuration) const
	{
		const auto lightType = configuration.lightType;
		const bool bindless = hasBindlessTable(generator);

		/* The cascaded blocks hold no projection members: those passes project nothing. */
		const bool colorProjection = configuration.colorProjection && !configuration.cascaded && lightType != LightType::LineLight;

		// A requested projection cannot be dropped without changing the image, so the pass fails
		// here. A cloud shadow, by contrast, is left out below when the table is missing.
		if ( colorProjection && !bindless )
		{
			TraceError{TracerTag} << "The pass '" << to_cstring(m_renderPassType) << "' projects a color texture, which needs the bindless textures table this program does not have !";

			return false;
		}

		// The values follow the field order of DirectPass. The four booleans stand side by side,
		// so swapping two of them would still compile.
		const DirectPass pass{
			lightType,
			configuration.shadowMap && lightType != LightType::LineLight,
			configuration.cascaded,
			colorProjection,
			bindless && lightType == LightType::DirectionalLight,
			generator.setIndexes().set(SetType::PerLight),
			generator.setIndexes().set(SetType::PerBindless)
		};

		/* 1. Samplers. */
		if ( !declareSamplers(fragmentShader, pass) )
		{
			// Stops before any statement of the body is written, since the snippets below would
			// name a sampler that is not declared.
			return false;
		}

		/* 2. The BRDF functions. */
		this->generatePBRBRDFFunctions(fragmentShader);

		/* 3. Geometric specular antialiasing. */
		const auto & normalMap = this->surface(SurfaceSlot::Normal);
		// The flag alone is not enough: the slot's expression is pasted into the GLSL, and an
		// empty one would leave a product without its right-hand side.
		const bool normalMapping = this->isDeclared(SurfaceFlag::NormalMapping) && !normalMap.empty();
		const auto & roughnessSlot = this->surface(SurfaceSlot::Roughness);

		fragmentShader.addComment("Geometric specular antialiasing: the roughness widened by the normal's pixel variance.");

		{
			Code code{fragmentShader, Location::Main};

			if ( normalMapping )
			{
				// ViewTBNMatrix is used transposed to bring the tangent-space normal into view
				// space; for an orthonormal basis the transpose equals the inverse.
				code << "const vec3 pbrAntialiasingNormal = normalize(transpose(" << ViewTBNMatrix << ") * " << normalMap << ");" << Line::End;
			}
			else
			{
				code << "const vec3 pbrAntialiasingNormal = normalize(" << NormalViewSpace << ");" << Line::End;
			}

			// Leaves pbrFilteredRoughness, which the specular lobe and the line light's table
			// lookup read later. A material without a roughness slot is shaded with 0.5.
			LightGeneratorText::writeStatements(code, specularAntialiasedRoughness({"pbrFilteredRoughness", "pbrAntialiasingNormal", roughnessSlot.empty() ? std::string_view{"0.5"} : std::string_view{roughnessSlot}}));
		}

		if ( this->isDeclared(SurfaceFlag::ClearCoat) )
		{
			// Has to follow the base antialiasing, because a coat without its own normal map
			// reuses pbrAntialiasingNormal.
			this->generateClearCoatAntialiasing(fragmentShader);
		}

		/* 4. The direction of light travel. */
		std::string rayDirection{"rayDirectionViewSpace"};

		// Each case settles a direction that points from the light to the fragment. Line, point
		// and spot lights write a local constant named rayDirectionViewSpace; the directional
		// light has its direction in a light variable, so just the name held in rayDirection
		// changes.
		switch ( lightType )
		{
			case LightType::LineLight :
				if ( !generateLineLightFunctions(fragmentShader) )
				{
					return false;
				}

				writeLinePolyline(fragmentShader);
				break;

			case LightType::PointLight :
			case LightType::SpotLight :
				fragmentShader.addComment("Compute the ray direction in view space.");
				Code{fragmentShader, Location::Main} << "const vec3 rayDirectionViewSpace = normalize(" << variable("distance") << ");";
				break;

			case LightType::DirectionalLight :
				rayDirection = variable("rayDirectionViewSpace");
				break;
		}

		/* 5-6. The light factor: falloff, reach and cone. */
		Code{fragmentShader, Location::Main} << "float lightFactor = 1.0;";

		switch ( lightType )
		{
			case LightType::LineLight :
				// Needs lineClosestDistance and linePointCount from the polyline as well as
				// lightFactor, hence its place in this second switch.
				writeLineReach(fragmentShader);
				writeDiscard(fragmentShader, m_discardUnlitFragments);
				break;

			case LightType::PointLight :
			case LightType::SpotLight :
				fragmentShader.addComment("The photometric falloff over the light factor [Point+Spot]: windowed inverse square.");
				static_cast< void >(fragmentShader.declare(generateLightFalloffFunction()));
				// Uses the length of the same vector that was normalized for the ray direction.
				// The discard that follows drops fragments out of reach before the cone and the
				// shadow map cost anything.
				Code{fragmentShader, Location::Main} << "lightFactor *= ovLightFalloff(length(" << variable("distance") << "), " << this->lightRadius() << ");";
				writeDiscard(fragmentShader, m_discardUnlitFragments);

				if ( lightType == LightType::SpotLight )
				{
					fragmentShader.addComment("Compute the cone influence over the light factor [Spot].");
					static_cast< void >(fragmentShader.declare(generateSpotConeFunction()));
					// theta is the cosine between the ray and the spot's axis, so it is compared
					// with cosines and not with angles. The test on lightFactor skips the cone for
					// fragments already unlit, which are still running when discarding is off.
					Code{fragmentShader, Location::Main}
						<< "if ( lightFactor > 0.0 )" << Line::End
						<< "{" << Line::End
						<< "\tconst float theta = dot(rayDirectionViewSpace, " << variable("spotLightDirectionViewSpace") << ");" << Line::End
						<< "\tlightFactor *= ovSpotConeFactor(theta, " << this->lightInnerCosAngle() << ", " << this->lightOuterCosAngle() << ");" << Line::End
						<< "}";
					// A second test is needed because the cone can bring to zero a factor that the
					// falloff left positive.
					writeDiscard(fragmentShader, m_discardUnlitFragments);
				}
				break;

			case LightType::DirectionalLight :
				break;
		}

		/* 7. Shadows. */
		if ( lightType == LightType::LineLight )
		{
			Code{fragmentShader, Location::Main} << "const float shadowFactor = 1.0;";
		}
		else if ( pass.shadowMap )
		{
			const std::string worldPosition = std::string{PositionWorldSpace} + ".xyz";
			std::string block;

			fragmentShader.addComment("Compute the shadow influence over the light factor.");

			// Whichever generator is chosen, its block has to leave a GLSL variable named
			// shadowFactor, which the line after the block multiplies into lightFactor.
			if ( pass.cascaded )
			{
				block = this->generateCSMShadowMapCode({ShadowMapSampler, worldPosition, PositionViewSpace, LightUB("cascadeViewProjectionMatrices"), LightUB("cascadeSplitDistances"),
					LightUB("cascadeCount"), LightUB("shadowBias"), Keys::ShaderVariable::NormalWorldSpace, LightUB("directionWorldSpace") + ".xyz"}, fragmentShader);
			}
			else if ( lightType == LightType::PointLight )
			{
				/* The near and far range of the cube shadow map: its far plane is the reach, unbounded without one. */
				const auto nearFar = "vec2(0.1, " + this->lightRadius() + " > 0.0 ? " + this->lightRadius() + " : " + std::to_string(static_cast< int >(UnboundedShadowDistance)) + ".0)";
				// The range is a GLSL expression and not a number, because the radius is known
				// when the shader runs. The fallback distance is printed as an integer followed by
				// ".0" to form a float literal: 500 would become "500.0".
				block = m_pcfEnabled ? this->generate3DShadowMapPCFCode(ShadowMapSampler, "DirectionWorldSpace", nearFar, worldPosition) :
					this->generate3DShadowMapCode(ShadowMapSampler, "DirectionWorldSpace", nearFar);
			}
			else
			{
				block = m_pcfEnabled ? this->generate2DShadowMapPCFCode(ShadowMapSampler, "PositionLightSpace", worldPosition) :
					this->generate2DShadowMapCode(ShadowMapSampler, "PositionLightSpace");
			}

			fragmentShader.addInstruction(block);
			Code{fragmentShader, Location::Main} << "lightFactor *= shadowFactor;";
		}

		/* 8. The shading frame; both faces are lit, the normal turned towards the viewer. */
		const auto & albedoSlot = this->surface(SurfaceSlot::Albedo);
		const auto & metalnessSlot = this->surface(SurfaceSlot::Metalness);
		// Holds GLSL expressions, not values. Empty slots fall back to a white albedo and a
		// metalness of 0, and the roughness is the antialiased one, so the layers taking this
		// surface stay consistent with the base lobe.
		const DirectSurface surface{albedoSlot.empty() ? std::string{"vec3(1.0)"} : albedoSlot + ".rgb", metalnessSlot.empty() ? std::string{"0.0"} : metalnessSlot, "pbrFilteredRoughness"};

		fragmentShader.addComment("PBR Cook-Torrance BRDF computation.");

		{
			Code code{fragmentShader, Location::Main};

			// In the mapped form the third column of pbrTangentToView is the geometric normal.
			// Testing N itself could flip a visible front face wherever the map tilts the normal
			// away from the viewer; without a map, N is the geometric normal and can decide alone.
			if ( normalMapping )
			{
				/* The interpolated geometric normal decides the side, not the mapped one. */
				code
					<< "const mat3 pbrTangentToView = transpose(" << ViewTBNMatrix << ");" << Line::End
					<< "vec3 N = normalize(pbrTangentToView * " << normalMap << ");" << Line::End
					<< "const vec3 V = normalize(-" << PositionViewSpace << ".xyz);" << Line::End
					<< "N = dot(pbrTangentToView[2], V) < 0.0 ? -N : N;" << Line::End;
			}
			else
			{
				code
					<< "vec3 N = normalize(" << NormalViewSpace << ");" << Line::End
					<< "const vec3 V = normalize(-" << PositionViewSpace << ".xyz);" << Line::End
					<< "N = dot(N, V) < 0.0 ? -N : N;" << Line::End;
			}

			// The ray runs from the light to the surface, so it is negated to make L point towards
			// the light, as the BRDF terms expect.
			code
				<< "const vec3 L = -" << rayDirection << ";" << Line::End
				<< "const vec3 H = normalize(V + L);";
		}

		/* 9-11. F0, the thin film and the specular lobe. */
		this->generateReflectanceAtNormalIncidence(fragmentShader, surface);

		if ( this->isDeclared(SurfaceFlag::Iridescence) )
		{
			// Must precede the specular lobe, which reads the three iridescence constants when it
			// computes F.
			this->generateIridescenceParameters(fragmentShader);
		}

		// Leaves F and specular. F then becomes kS in the energy split: with F = 0.04 and a
		// metalness of 0, kD is 0.96, and with a metalness of 1 it is 0.
		this->generateSpecularLobe(fragmentShader, surface);

		/* 12-13. The energy split and the cosine. */
		Code{fragmentShader, Location::Main}
			<< "/* Energy conservation: kD + kS = 1.0, metals have no diffuse. */" << Line::End
			<< "const vec3 kS = F;" << Line::End
			<< "const vec3 kD = (vec3(1.0) - kS) * (1.0 - " << surface.metalness << ")" << this->transmissionDiffuseFactor() << ";" << Line::Blank
			<< "/* Final NdotL factor. */" << Line::End
			<< "const float NdotL = max(dot(N, L), 0.0);";

		/* 14-16. The tints and the radiance. */
		if ( lightType == LightType::LineLight )
		{
			// Writes its own radiance constant, the name the accumulation and the sheen expect, so
			// the general radiance line must not be written for a line light.
			writeLineRadiance(fragmentShader);
		}
		else
		{
			writeColorProjection(fragmentShader, pass);
			writeCloudShadow(fragmentShader, pass);

			Code{fragmentShader, Location::Main}
				<< "/* Light radiance. */" << Line::End
				<< "const vec3 radiance = " << this->lightColor() << ".rgb * projectionColor * cloudShadow * " << this->lightIntensity() << " * lightFactor;";
		}

		/* 17. The accumulation of this light into the fragment colour. */
		if ( m_fragmentColorName.empty() )
		{
			// The statements below paste this name into assignments, so it has to be set on the
			// generator before the call.
			return false;
		}

		const auto & color = m_fragmentColorName;

		// Placed at Top so that the declaration precedes the statements in Main. The accumulation
		// steps write .rgb alone, so the alpha stays the opacity given here, or 1.0.
		Code{fragmentShader, Location::Top} << "vec4 " << color << " = vec4(0.0, 0.0, 0.0, " << (this->isDeclared(SurfaceFlag::Opacity) ? this->surface(SurfaceSlot::Opacity) : std::string{"1.0"}) << ");";

		// True means that a clear coat or subsurface layer has already added the whole light, base
		// lobe included. Writing the base sum as well would count it twice.
		if ( !this->generateLayeredAccumulation(fragmentShader, surface) )
		{
			// The integrals are applied directly here. The layered path and the sheen work from
			// the equivalent radiance instead.
			if ( lightType == LightType::LineLight )
			{
				/* No division by pi: the integral includes it. */
				Code{fragmentShader, Location::Main}
					<< "/* Apply the line light: the LTC integrals (exact base lobe). */" << Line::End
					<< color << ".rgb += (kD * " << surface.albedo << " * lineDiffuse + lineSpecularColor) * lineRadiance;";
			}
			else
			{
				Code{fragmentShader, Location::Main}
					<< "/* Apply PBR lighting. */" << Line::End
					<< color << ".rgb += (kD * " << surface.albedo << " / 3.14159265 + specular) * radiance * NdotL;";
			}
		}

		if ( this->isDeclared(SurfaceFlag::Sheen) )
		{
			// Comes last because it rescales the colour accumulated so far before adding its own
			// lobe.
			this->generateSheenLayer(fragmentShader);
		}

		return true;
	}
}

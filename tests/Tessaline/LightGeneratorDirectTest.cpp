/*
 * Draws a quad with the generated light passes and compares the float frame, pixel by pixel, with
 * lighting computed in double on the CPU. A LitCase feeds both sides: draw() turns it into
 * generated shaders and a uniform record, while shade() evaluates the same values directly. The
 * vertex stage is derived from the generated fragment source, so their interfaces follow each
 * other. Coverage is compared through alpha: a lit fragment writes 1, a discarded one leaves the
 * clear value 0. The quad, the surface constants and the identity view are built into both sides
 * and have to change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "LightEvaluation.hpp"
#include "LightGeneratorTesting.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Support/OffscreenDrawing.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		using Graphics::LightType;
		using Graphics::RenderPassType;
		using Vec3 = std::array< double, 3 >;

		// The side of the square target in pixels; shade() uses it to turn pixel indices into
		// positions.
		constexpr uint32_t Size{64};

		/** @brief The quad lies in the view-space plane z = QuadDepth, facing the eye; the projection is orthographic. */
		constexpr double QuadDepth{-2.0};

		// The three channels differ, so an exchange of channels shows up in the comparison. At
		// metalness 1 this is also the specular colour F0.
		constexpr Vec3 Albedo{0.8, 0.5, 0.3};
		// Read by the CPU reference only. draw() declares no roughness itself, so this has to
		// agree with the one the generated program works with.
		constexpr double Roughness{0.35};

		/** @brief The subsurface layer's tint and radius. */
		constexpr Vec3 SubsurfaceColor{1.0, 0.4, 0.3};

		// Vec3 is an alias of std::array, so argument-dependent lookup searches std and not this
		// namespace. The operators are found by ordinary lookup, from code inside these
		// namespaces.
		Vec3 operator+ (const Vec3 & a, const Vec3 & b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
		Vec3 operator- (const Vec3 & a, const Vec3 & b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
		Vec3 operator* (const Vec3 & a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
		// The product by component, used to tint; dot() is the scalar product.
		Vec3 operator* (const Vec3 & a, const Vec3 & b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
		double dot (const Vec3 & a, const Vec3 & b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
		// Needs a vector other than zero: a zero one would give 0 times infinity, which is NaN.
		Vec3 normalize (const Vec3 & a) { return a * (1.0 / std::sqrt(dot(a, a))); }

		// The edges have to differ, since their difference is the divisor; shade() sees to that
		// before it calls. Halfway between them the result is 0.5.
		double
		smoothstep (double edge0, double edge1, double x)
		{
			const auto t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);

			return t * t * (3.0 - 2.0 * t);
		}

		/** @brief A light of the scene, in view space (the view matrix is the identity). */
		struct Light
		{
			// Selects the record that is written, the vertex code and the branch of the reference,
			// so it has to agree with the pass of the case.
			LightType type;
			Vec3 color;
			double intensity;
			/** @brief Point and spot lights. */
			Vec3 position{};
			/** @brief The direction of travel: directional and spot lights. */
			Vec3 direction{};
			// 0 switches the window off: point and spot lights then fall with the inverse square
			// alone, and a line light is not attenuated by its reach.
			double radius{0.0};
			// Cosines, so the inner cone has the larger value.
			double innerCos{1.0};
			double outerCos{0.0};
			/** @brief Line lights: the polyline and its width. */
			std::vector< Vec3 > points{};
			// Scales the line's diffuse integral linearly; the polyline itself has no thickness in
			// the reference.
			double tubeRadius{0.0};
		};

		/** @brief One drawing: a pass, a light, the metalness and, when set, a subsurface layer of that intensity. */
		struct LitCase
		{
			const char * what;
			RenderPassType pass;
			Light light;
			double metalness;
			// An empty optional and a 0 are different cases: empty leaves the layer undeclared,
			// while 0 declares it with a wrap of 0.
			std::optional< double > subsurface{};
			/** @brief The other layers: an index of refraction, a transmission factor, a clear coat factor, a sheen (colour, roughness). */
			std::optional< double > ior{};
			std::optional< double > transmission{};
			// shade() returns from the first layer it finds among clear coat, sheen and
			// subsurface, in that order, so a case should set at most one of the three.
			std::optional< double > clearCoat{};
			std::optional< std::array< double, 4 > > sheen{};
		};

		/** @brief The clear coat's roughness. */
		constexpr double CoatRoughness{0.1};

		/** @brief The GGX distribution times the Smith-Schlick geometry of a roughness. */
		double
		distributionGeometry (double roughness, double NdotH, double NdotV, double NdotL)
		{
			// The floor applies to the distribution only; k below takes the roughness as given.
			// For 0.35, alpha is 0.1225 and k is 0.228.
			const auto alpha = std::max(roughness, 0.045) * std::max(roughness, 0.045);
			const auto a2 = alpha * alpha;
			const auto denom = NdotH * NdotH * (a2 - 1.0) + 1.0;
			const auto k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
			// For a roughness of 0 or more k is at least 1/8, so the divisor stays positive and a
			// cosine of 0 gives 0.
			const auto G1 = [k] (double c) { return c / (c * (1.0 - k) + k); };

			// The Fresnel factor and the division by 4 NdotV NdotL are left to the caller, which
			// lets the base and the clear coat share this function.
			return a2 / (std::numbers::pi * denom * denom) * G1(NdotV) * G1(NdotL);
		}

		/** @brief The reference of one pixel: the colour and whether the pass lights it (an unlit fragment is discarded). */
		struct Shaded
		{
			Vec3 color{};
			// Holds the distance and cone attenuation, not the surface's cosine. It can exceed 1
			// close to a light; the test reads 0 as a discarded fragment.
			double lightFactor{0.0};
		};

		/**
		 * @brief A line light over the LTC tables of the identity (layer 0 the identity's four free coefficients, layer 1
		 * amplitudes 0): the diffuse line integral by quadrature, no specular; the direction is the closest point's.
		 */
		Shaded
		shadeLine (const LitCase & testCase, const Vec3 & position, const Vec3 & V)
		{
			const auto & light = testCase.light;
			const auto count = light.points.size();
			Vec3 closest{};
			// Larger than the distances met here, so the first segment is taken. With a single
			// point the loop does not run and closest stays at the origin, unused because of the
			// return below.
			double closestDistance = 3.4e38;

			// Written as index + 1 < count because the count is unsigned: count - 1 would wrap
			// round for an empty polyline.
			for ( size_t index = 0; index + 1 < count; ++index )
			{
				const auto segment = light.points[index + 1] - light.points[index];
				// Projects the fragment on the segment and holds the result between its ends.
				// Successive points have to differ, or the squared length in the divisor is 0.
				const auto t = std::clamp(dot(position - light.points[index], segment) / dot(segment, segment), 0.0, 1.0);
				const auto candidate = light.points[index] + segment * t;
				const auto distance = std::sqrt(dot(position - candidate, position - candidate));

				if ( distance < closestDistance )
				{
					closest = candidate;
					closestDistance = distance;
				}
			}

			double lightFactor = 1.0;

			if ( light.radius > 0.0 )
			{
				// Only a window, without an inverse square: the integral below already falls with
				// distance. At half the radius it is (1 - 0.0625)^2, about 0.88.
				const auto reach = std::clamp(1.0 - std::pow(closestDistance / light.radius, 4.0), 0.0, 1.0);
				lightFactor *= reach * reach;
			}

			// A factor of 0 tells the test to expect a discard. The return also comes before the
			// direction is taken from a closest point that was never set.
			if ( count < 2 )
			{
				return {{}, 0.0};
			}

			const auto L = normalize(closest - position);
			// H serves the Fresnel term alone, which decides how much energy is left to the
			// diffuse part.
			const auto H = normalize(V + L);
			const auto M = testCase.metalness;
			// The dielectric value is fixed and the optional layers are not read here, so line
			// cases have to leave them empty.
			const auto F0 = Vec3{0.04, 0.04, 0.04} * (1.0 - M) + Albedo * M;
			const auto schlick = std::pow(std::clamp(1.0 - std::max(dot(H, V), 0.0), 0.0, 1.0), 5.0);
			const auto F = F0 + (Vec3{1.0, 1.0, 1.0} - F0) * schlick;
			const auto kD = (Vec3{1.0, 1.0, 1.0} - F) * (1.0 - M);
			double diffuse = 0.0;

			/* The clamped cosine integral does not change under a turn about the normal: z is the normal here. */
			for ( size_t index = 0; index + 1 < count; ++index )
			{
				// The end points are passed relative to the fragment, and the segments' integrals
				// simply add up.
				diffuse += Tests::lineDiffuseQuadrature(light.points[index] - position, light.points[index + 1] - position, 4000);
			}

			return {kD * Albedo * light.color * (diffuse * light.tubeRadius * light.intensity * lightFactor), lightFactor};
		}

		/** @brief Lambert plus Cook-Torrance (GGX, Smith-Schlick, Schlick) on the CPU, in double, at a pixel centre. */
		Shaded
		shade (const LitCase & testCase, uint32_t x, uint32_t y)
		{
			const auto pi = std::numbers::pi;
			const auto & light = testCase.light;
			// The pixel centre in the range -1 to 1: column 0 is x = -0.984 and column 32 is x =
			// 0.016. Clip space and view space share x and y, because the vertex stage writes the
			// same values to both.
			const Vec3 position{(x + 0.5) * 2.0 / Size - 1.0, (y + 0.5) * 2.0 / Size - 1.0, QuadDepth};
			const Vec3 N{0.0, 0.0, 1.0};
			// The eye is at the origin, so the view direction changes from pixel to pixel although
			// the projection is orthographic.
			const auto V = normalize(position * -1.0);
			// The direction in which the light travels; a point or spot light replaces it below
			// with the ray to the fragment.
			Vec3 ray = light.direction;
			double lightFactor = 1.0;

			if ( light.type == LightType::LineLight )
			{
				return shadeLine(testCase, position, V);
			}

			if ( light.type != LightType::DirectionalLight )
			{
				// Points from the light to the fragment, like the distance the vertex stage
				// writes; L is its opposite.
				const auto toFragment = position - light.position;
				const auto d2 = dot(toFragment, toFragment);
				ray = normalize(toFragment);

				double window = 1.0;

				if ( light.radius > 0.0 )
				{
					const auto ratio2 = d2 / (light.radius * light.radius);
					// Clamped before it is squared, or a fragment past the radius would become lit
					// again.
					window = std::clamp(1.0 - ratio2 * ratio2, 0.0, 1.0);
					window *= window;
				}

				// Straight below Bulb the distance is 0.8, so the factor is about 1 / 0.64 = 1.56;
				// its radius of 6 takes away less than 0.1 %.
				lightFactor = window / std::max(d2, 1.0e-4);
			}

			if ( light.type == LightType::SpotLight )
			{
				// The floor avoids a division by 0 when both cones are equal. For Spot the band is
				// 0.940 - 0.866 = 0.074 wide, and a ray at 25° gets (0.906 - 0.866) / 0.074, about
				// 0.55.
				const auto epsilon = std::max(light.innerCos - light.outerCos, 1.0e-4);
				lightFactor *= std::clamp((dot(ray, light.direction) - light.outerCos) / epsilon, 0.0, 1.0);
			}

			const auto L = ray * -1.0;
			const auto H = normalize(V + L);
			const auto NdotL = std::max(dot(N, L), 0.0);
			const auto NdotV = std::max(dot(N, V), 0.0);
			const auto NdotH = std::max(dot(N, H), 0.0);

			const auto M = testCase.metalness;
			// An index of 1.8 gives (0.8 / 2.8)^2, about 0.082. An index of 1.5 gives exactly the
			// 0.04 used when none is set.
			const auto dielectric = testCase.ior.has_value() ? std::pow((*testCase.ior - 1.0) / (*testCase.ior + 1.0), 2.0) : 0.04;
			const auto F0 = Vec3{dielectric, dielectric, dielectric} * (1.0 - M) + Albedo * M;
			const auto schlick = std::pow(std::clamp(1.0 - std::max(dot(H, V), 0.0), 0.0, 1.0), 5.0);
			const auto F = F0 + (Vec3{1.0, 1.0, 1.0} - F0) * schlick;
			// The small term keeps the quotient finite where a cosine is 0.
			const auto specular = F * (distributionGeometry(Roughness, NdotH, NdotV, NdotL) / (4.0 * NdotV * NdotL + 1.0e-4));
			// What is reflected, metallic or transmitted is missing from the diffuse part; a
			// transmission of 0.5 halves it and leaves the specular as it is.
			const auto kD = (Vec3{1.0, 1.0, 1.0} - F) * ((1.0 - M) * (1.0 - testCase.transmission.value_or(0.0)));
			const auto diffuse = kD * Albedo * (1.0 / pi);
			const auto radiance = light.color * (light.intensity * lightFactor);

			if ( testCase.clearCoat.has_value() )
			{
				/* A second lobe over the base, F0 0.04, which takes its Fresnel share of the base's energy. */
				const auto coat = *testCase.clearCoat;
				// Reuses the base's Schlick power, since both lobes share H and V; only F0
				// differs.
				const auto Fc = 0.04 + 0.96 * schlick;
				const auto coatSpecular = Fc * distributionGeometry(CoatRoughness, NdotH, NdotV, NdotL) / (4.0 * NdotV * NdotL + 1.0e-4);

				// The coat's lobe is white and not tinted by the albedo. Seen along H, a coat of
				// 0.7 leaves the base 1 - 0.7 * 0.04 = 0.972 of its light.
				return {((diffuse + specular) * (1.0 - coat * Fc) + Vec3{1.0, 1.0, 1.0} * (coat * coatSpecular)) * radiance * NdotL, lightFactor};
			}

			if ( testCase.sheen.has_value() )
			{
				/* Charlie's distribution, Ashikhmin's visibility; the layer's albedo scales what lies below. */
				const auto & sheen = *testCase.sheen;
				const Vec3 color{sheen[0], sheen[1], sheen[2]};
				// The floors here and below keep the lobe finite at roughness 0. With a black
				// sheen the lobe is then multiplied by 0 and the scaling is 1, which leaves the
				// plain result.
				const auto invAlpha = 1.0 / std::max(sheen[3], 0.01);
				const auto sin2h = std::max(1.0 - NdotH * NdotH, 0.0078125);
				const auto charlie = (2.0 + invAlpha) * std::pow(sin2h, invAlpha * 0.5) / (2.0 * pi);
				// At NdotL = 0 the divisor is 4 NdotV, which is above 0 over the whole quad.
				const auto ashikhmin = 1.0 / (4.0 * (NdotL + NdotV - NdotL * NdotV));
				// The strongest channel sets the loss: for the sheen (0.6, 0.5, 0.4) of roughness
				// 0.5 it is 1 - 0.6 * 0.1185, about 0.929.
				const auto scaling = 1.0 - std::max({sheen[0], sheen[1], sheen[2]}) * (0.157 * sheen[3] + 0.04);

				return {(diffuse + specular) * radiance * (NdotL * scaling) + color * (charlie * ashikhmin) * radiance * NdotL, lightFactor};
			}

			if ( !testCase.subsurface.has_value() )
			{
				return {(diffuse + specular) * radiance * NdotL, lightFactor};
			}

			/* The wrapped diffuse carries its own cosine; the tint weight is 0 where its band is empty (wrap 0 or 1). */
			const auto wrap = *testCase.subsurface;
			// For a wrap of 0.5 and a cosine of 0.8 this is 1.3 / 1.5 = 0.867. At wrap 0 it is the
			// plain clamped cosine.
			const auto wrapped = std::max((dot(N, L) + wrap) / (1.0 + wrap), 0.0);
			// The test on the wrap also keeps the edges of both steps apart. The weight peaks at 1
			// where wrapped equals the wrap; at 0.867 with a wrap of 0.5 it is about 0.18.
			const auto wrapFactor = wrap > 0.0 && wrap < 1.0 ? smoothstep(0.0, wrap, wrapped) * (1.0 - smoothstep(wrap, 1.0, wrapped)) : 0.0;
			const auto plain = diffuse * wrapped;
			const auto tint = wrapFactor * wrap;
			const auto sss = plain * (1.0 - tint) + plain * SubsurfaceColor * tint;
			/* Lit from the front: no back-lit transmittance. */
			const auto back = std::max(-dot(N, L), 0.0);
			const auto transmittance = SubsurfaceColor * (std::exp(-0.5 / 0.5) * back * wrap);

			// The diffuse part already contains its cosine through the wrap, so this return has no
			// factor NdotL, unlike the others.
			return {(sss + specular) * radiance + transmittance * radiance, lightFactor};
		}

		/** @brief The light's record, as the light component writes it (the full layout of its block). */
		std::vector< uint8_t >
		record (const Light & light)
		{
			using namespace Scenes::Component;

			// Narrows to float32, the precision the shader works in. Positions and colours take w
			// = 1, directions w = 0.
			const auto vec4 = [] (const Vec3 & v, float w) { return LightVec4{static_cast< float >(v[0]), static_cast< float >(v[1]), static_cast< float >(v[2]), w}; };
			// Copies the record byte for byte, so its members have to lie exactly as the shader's
			// uniform block expects them.
			const auto bytesOf = [] (const auto & value) {
				std::vector< uint8_t > bytes(sizeof(value));
				std::memcpy(bytes.data(), &value, sizeof(value));

				return bytes;
			};

			switch ( light.type )
			{
				case LightType::DirectionalLight :
				{
					DirectionalLightRecord directional;
					directional.color = vec4(light.color, 1.0F);
					directional.directionWorldSpace = vec4(light.direction, 0.0F);
					directional.intensity = static_cast< float >(light.intensity);

					return bytesOf(directional);
				}

				case LightType::PointLight :
				{
					PointLightRecord point;
					point.color = vec4(light.color, 1.0F);
					point.positionWorldSpace = vec4(light.position, 1.0F);
					point.intensity = static_cast< float >(light.intensity);
					point.radius = static_cast< float >(light.radius);

					return bytesOf(point);
				}

				case LightType::SpotLight :
				{
					SpotLightRecord spot;
					spot.color = vec4(light.color, 1.0F);
					spot.positionWorldSpace = vec4(light.position, 1.0F);
					spot.directionWorldSpace = vec4(light.direction, 0.0F);
					spot.intensity = static_cast< float >(light.intensity);
					spot.radius = static_cast< float >(light.radius);
					spot.innerCosAngle = static_cast< float >(light.innerCos);
					spot.outerCosAngle = static_cast< float >(light.outerCos);

					return bytesOf(spot);
				}

				case LightType::LineLight :
				{
					LineLightRecord line;
					line.color = vec4(light.color, 1.0F);
					line.intensity = static_cast< float >(light.intensity);
					line.radius = static_cast< float >(light.radius);
					line.tubeRadius = static_cast< float >(light.tubeRadius);
					// The count is stored as a float, as the record declares it.
					line.pointCount = static_cast< float >(light.points.size());

					// Fills the front of the record's array; the polyline must not be longer than
					// that array.
					for ( size_t index = 0; index < light.points.size(); ++index )
					{
						line.points[index] = vec4(light.points[index], 1.0F);
					}

					return bytesOf(line);
				}
			}

			return {};
		}

		/**
		 * @brief The vertex stage of the quad: the fragment stage's inputs as outputs, written from the quad's
		 * view-space position as the light vertex code writes them for a view matrix equal to the identity.
		 */
		std::string
		vertexSource (const std::string & fragmentSource, const Light & light)
		{
			// Cuts the stage inputs out of the generated text between two of its comments. The
			// wording of both is relied on here: without either one the result is an empty string.
			const auto start = fragmentSource.find("/* Stage inputs");
			const auto end = fragmentSource.find("/* Output fragments");

			if ( start == std::string::npos || end == std::string::npos )
			{
				return {};
			}

			// The word boundaries restrict the change to the qualifier itself, so a type such as
			// int is left alone. Locations and names stay equal on both sides.
			const auto interface = std::regex_replace(fragmentSource.substr(start, end - start), std::regex{"\\bin\\b"}, "out");
			// Set 2, binding 0, as draw() lays out and binds the light's set; both stages read the
			// same record.
			const auto block = LightGenerator::getUniformBlock(2, 0, light.type, false, false);

			// The colour input is declared to fit the vertex format shared with the other
			// drawings; the main function does not read it.
			std::string source = "#version 460\nlayout(location = 0) in vec3 inPosition;\nlayout(location = 1) in vec3 inColor;\n" + interface + block.sourceCode() +
				"\nvoid main ()\n{\n"
				"\tconst vec3 position = vec3(inPosition.xy, " + Tests::exactGLSLFloat(QuadDepth) + ");\n"
				"\tsvPositionViewSpace = vec4(position, 1.0);\n"
				"\tsvNormalViewSpace = vec3(0.0, 0.0, 1.0);\n";

			if ( light.type == LightType::DirectionalLight )
			{
				source += "\tsvLight.rayDirectionViewSpace = normalize(ubLight.directionWorldSpace.xyz);\n";
			}
			else if ( light.type == LightType::LineLight )
			{
				// With the identity, the points of the record are already in view space, as
				// shadeLine() takes them.
				source += "\tsvLight.lineViewMatrix = mat4(1.0);\n";
			}
			else
			{
				// The vector from the light to the fragment, not a length; it interpolates
				// linearly over the quad.
				source += "\tsvLight.distance = position - ubLight.positionWorldSpace.xyz;\n";
			}

			if ( light.type == LightType::SpotLight )
			{
				source += "\tsvLight.spotLightDirectionViewSpace = normalize(ubLight.directionWorldSpace.xyz);\n";
			}

			// A w of 1 and a constant depth make the interpolation linear in screen space, so the
			// position at a pixel centre is the one shade() computes.
			return source + "\tgl_Position = vec4(inPosition.xy, 0.5, 1.0);\n}\n";
		}

		// The direction is normalised here because shade() uses it as it stands.
		const Light Sun{LightType::DirectionalLight, {1.0, 0.9, 0.8}, 3.0, {}, normalize({0.3, -0.4, -1.0})};
		const Light Bulb{LightType::PointLight, {1.0, 1.0, 1.0}, 4.0, {0.3, -0.2, -1.2}, {}, 6.0};
		// Looks straight down at the quad from a height of 1; the two cosines belong to the inner
		// and the outer cone.
		const Light Spot{LightType::SpotLight, {0.9, 1.0, 1.0}, 5.0, {0.1, 0.0, -1.0}, {0.0, 0.0, -1.0}, 10.0,
			std::cos(20.0 * std::numbers::pi / 180.0), std::cos(30.0 * std::numbers::pi / 180.0)};

		// The values 1.0 and 0.0 after the radius only fill the cone cosines, which a line light
		// does not use, to reach the points.
		const Light Tube{LightType::LineLight, {1.0, 0.9, 0.7}, 40.0, {}, {}, 3.0, 1.0, 0.0, {{-0.8, 0.3, -1.4}, {0.6, -0.2, -1.2}, {0.7, 0.5, -1.5}}, 0.05};
		// A single point makes no segment, so the whole quad is expected to be discarded.
		const Light Dot{LightType::LineLight, {1.0, 0.9, 0.7}, 40.0, {}, {}, 3.0, 1.0, 0.0, {{0.1, 0.1, -1.3}}, 0.05};

		// Holds what the cases share: the target, the quad and the LTC tables. Shaders, layouts,
		// pipeline and uniform buffer are made anew by each draw().
		class LightGeneratorDirectGPU : public Tests::VulkanCommandPoolFixture
		{
			protected:

				void
				SetUp () override
				{
					VulkanCommandPoolFixture::SetUp();

					// A fatal failure or a skip in the base's SetUp() only returns from that
					// function, so it has to be checked before the device is used.
					if ( m_device == nullptr || this->HasFatalFailure() || this->IsSkipped() )
					{
						return;
					}

					// A float format stores values above 1 unclamped and without 8-bit steps,
					// which a tolerance of 0.5 % needs.
					m_target = std::make_unique< Tests::Offscreen::Target >(m_pool, this->queue(), Size, Size, false, VK_FORMAT_R32G32B32A32_SFLOAT);
					ASSERT_TRUE(m_target->create());
					m_target->renderTarget()->targetFramebuffer = &m_target->framebuffer();

					/* Two triangles over the whole target. */
					const std::vector< float > quad{
						-1.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F,   1.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F,   1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F,
						-1.0F, -1.0F, 0.0F, 0.0F, 0.0F, 0.0F,   1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F,   -1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F};
					// Six vertices of six floats: a position followed by a colour.
					m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_device, 6, 6, true);
					ASSERT_TRUE(m_vertices->createOnHardware());
					ASSERT_TRUE(m_vertices->writeData(quad));
					Tests::Offscreen::describePositionColourVertices(m_format, 6);
				}

				void
				TearDown () override
				{
					// TearDown() also runs after a skipped or failed SetUp(), when there may be no
					// device.
					if ( m_device != nullptr )
					{
						m_device->waitIdle("LightGeneratorDirectGPU");
					}

					// Released before the base's TearDown(), since these objects were built on its
					// device and pool, and after the wait, so that the GPU no longer uses them.
					m_ltcSampler.reset();
					m_ltcView.reset();
					m_ltcStaging.reset();
					m_ltcImage.reset();
					m_vertices.reset();
					m_target.reset();

					VulkanCommandPoolFixture::TearDown();
				}

				/** @brief The generated light pass drawn over the quad with the light's record; RGBA32F, row-major. */
				std::vector< float >
				draw (const LitCase & testCase)
				{
					using namespace Vulkan;

					// The surface is declared from the same constants the reference reads, as GLSL
					// literals. An optional layer is declared only if the case sets it.
					const auto program = Tests::generateLightProgram(testCase.pass, {.declareSurface = [&] (LightGenerator & light) {
						light.declareSurfaceAlbedo("vec4(" + Tests::exactGLSLFloat(Albedo[0]) + ", " + Tests::exactGLSLFloat(Albedo[1]) + ", " + Tests::exactGLSLFloat(Albedo[2]) + ", 1.0)");
						light.declareSurfaceMetalness(Tests::exactGLSLFloat(testCase.metalness));

						if ( testCase.subsurface.has_value() )
						{
							light.declareSurfaceSubsurface(Tests::exactGLSLFloat(*testCase.subsurface), "vec4(" + Tests::exactGLSLFloat(SubsurfaceColor[0]) + ", " +
								Tests::exactGLSLFloat(SubsurfaceColor[1]) + ", " + Tests::exactGLSLFloat(SubsurfaceColor[2]) + ", 1.0)", "0.5");
						}

						if ( testCase.ior.has_value() )
						{
							light.declareSurfaceIOR(Tests::exactGLSLFloat(*testCase.ior));
						}

						if ( testCase.transmission.has_value() )
						{
							light.declareSurfaceTransmission(Tests::exactGLSLFloat(*testCase.transmission), "vec3(1.0)", "vec3(1.0)", "1.0", "0.1", false);
						}

						if ( testCase.clearCoat.has_value() )
						{
							light.declareSurfaceClearCoat(Tests::exactGLSLFloat(*testCase.clearCoat), Tests::exactGLSLFloat(CoatRoughness));
						}

						if ( testCase.sheen.has_value() )
						{
							const auto & sheen = *testCase.sheen;
							light.declareSurfaceSheen("vec4(" + Tests::exactGLSLFloat(sheen[0]) + ", " + Tests::exactGLSLFloat(sheen[1]) + ", " + Tests::exactGLSLFloat(sheen[2]) + ", 1.0)",
								Tests::exactGLSLFloat(sheen[3]));
						}
					}});

					if ( !program.generated )
					{
						ADD_FAILURE() << program.log;

						return {};
					}

					const auto & fragment = program.program->fragmentShader()->sourceCode();
					// Built from this very fragment source, because the stage inputs differ from
					// one light type to the next.
					const auto vertex = vertexSource(fragment, testCase.light);
					GraphicsPipeline::ShaderModules modules{
						Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Vertex, vertex),
						Tests::Offscreen::compileModule(m_device, Tests::ShaderStage::Fragment, fragment)};

					// Prints both sources, as they exist only in memory.
					if ( modules[0] == nullptr || modules[1] == nullptr )
					{
						ADD_FAILURE() << vertex << fragment;

						return {};
					}

					/* Sets 0 and 1 are the view's and the instances' (neither stage reads them, they are not bound), 2 the light's. */
					auto view = std::make_shared< DescriptorSetLayout >(m_device, "LightDirectView");
					auto instances = std::make_shared< DescriptorSetLayout >(m_device, "LightDirectInstances");
					auto light = std::make_shared< DescriptorSetLayout >(m_device, "LightDirectLight");

					// The uniform buffer at binding 0 is common to the three layouts; a line light
					// adds the table sampler at binding 1 of its own set.
					for ( const auto & setLayout : {view, instances, light} )
					{
						EXPECT_TRUE(setLayout->declare({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));
					}

					const bool line = testCase.light.type == LightType::LineLight;

					if ( line )
					{
						EXPECT_TRUE(light->declare({1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}));

						// The tables are made for the first line light and then kept in the
						// fixture for the next ones.
						if ( m_ltcImage == nullptr && !this->makeIdentityTables() )
						{
							return {};
						}
					}

					if ( !view->createOnHardware() || !instances->createOnHardware() || !light->createOnHardware() )
					{
						ADD_FAILURE() << "the set layouts were not created";

						return {};
					}

					// The position in this list is the set number, so the light's layout has to
					// stay third.
					auto layout = std::make_shared< PipelineLayout >(m_device, "LightDirect", PipelineLayout::SetLayouts{view, instances, light}, PipelineLayout::PushConstantRanges{});

					if ( !layout->createOnHardware() )
					{
						ADD_FAILURE() << "the pipeline layout was not created";

						return {};
					}

					const auto pipeline = Tests::Offscreen::makePipeline(*m_target, modules, m_format, layout);
					const auto bytes = record(testCase.light);
					Buffer uniforms{m_device, 0, bytes.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true};
					// Room for one set with one descriptor of each kind, which is all a single
					// drawing needs.
					auto pool = std::make_shared< DescriptorPool >(m_device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}}, 1);

					if ( !pipeline->isCreated() || !uniforms.createOnHardware() || !pool->createOnHardware() )
					{
						ADD_FAILURE() << "the pipeline, the record's buffer or the pool was not created";

						return {};
					}

					auto * mapped = uniforms.mapMemory(0, bytes.size());

					if ( mapped == nullptr )
					{
						ADD_FAILURE() << "the record's buffer cannot be written";

						return {};
					}

					std::memcpy(mapped, bytes.data(), bytes.size());
					uniforms.unmapMemory(0, bytes.size());

					DescriptorSet set{pool, light};

					// The view and the sampler are dereferenced only for a line light; for the
					// others they may still be null.
					if ( !set.create() || !set.writeUniformBuffer(0, {uniforms.handle(), 0, VK_WHOLE_SIZE}) ||
						 (line && !set.writeCombinedImageSampler(1, *m_ltcView, *m_ltcSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) )
					{
						ADD_FAILURE() << "the light's set was not written";

						return {};
					}

					const bool submitted = m_target->submit([&] (const CommandBuffer & commandBuffer) {
						if ( line )
						{
							// Recorded before the pass begins, because a copy to an image is not
							// allowed inside a render pass.
							this->recordTablesUpload(commandBuffer);
						}

						// The alpha of 0 marks the pixels that no fragment wrote; the test tells a
						// discard by it.
						m_target->beginPass(commandBuffer, {0.0F, 0.0F, 0.0F, 0.0F});
						commandBuffer.bind(*pipeline);
						commandBuffer.bind(set, *layout, VK_PIPELINE_BIND_POINT_GRAPHICS, 2);
						commandBuffer.bind(*m_vertices, 0);
						commandBuffer.draw(6, 1, 0, 0);
						m_target->endPass(commandBuffer);
					});

					// A failed submission gives an empty frame, which the caller's size check
					// reports.
					return submitted ? m_target->readBackFloats().data() : std::vector< float >{};
				}

				/** @brief The two 64 × 64 LTC layers of the identity: inverse matrix coefficients (1, 0, 0, 1), amplitudes 0. */
				bool
				makeIdentityTables ()
				{
					using namespace Vulkan;

					constexpr uint32_t TableSize{64};
					// Four floats per texel and two layers, 32768 floats in all; layer 1 keeps the
					// zeros set here.
					std::vector< float > texels(static_cast< size_t >(TableSize) * TableSize * 4 * 2, 0.0F);

					// Runs over the first layer only. Each texel gets 1 in its first and fourth
					// component.
					for ( size_t texel = 0; texel < static_cast< size_t >(TableSize) * TableSize; ++texel )
					{
						texels[texel * 4] = 1.0F;
						texels[texel * 4 + 3] = 1.0F;
					}

					VkImageCreateInfo createInfo{};
					createInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
					createInfo.imageType = VK_IMAGE_TYPE_2D;
					createInfo.format = VK_FORMAT_R32G32B32A32_SFLOAT;
					createInfo.extent = {TableSize, TableSize, 1};
					createInfo.mipLevels = 1;
					createInfo.arrayLayers = 2;
					createInfo.samples = VK_SAMPLE_COUNT_1_BIT;
					createInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
					createInfo.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;

					VkSamplerCreateInfo samplerInfo{};
					samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
					// Linear filtering of 32-bit float formats is optional in Vulkan. Nearest
					// gives the same values here, since all texels of a layer are equal.
					samplerInfo.magFilter = VK_FILTER_NEAREST;
					samplerInfo.minFilter = VK_FILTER_NEAREST;
					samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
					samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
					samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;

					m_ltcImage = std::make_shared< Image >(m_device, createInfo);
					m_ltcSampler = std::make_unique< Sampler >(m_device, samplerInfo, "IdentityLTC");
					m_ltcStaging = std::make_unique< Buffer >(m_device, 0, texels.size() * sizeof(float), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);

					// The order matters: the staging buffer has to exist before the texels are
					// written to it.
					if ( !m_ltcImage->createOnHardware() || !m_ltcSampler->createOnHardware() || !m_ltcStaging->createOnHardware() || !m_ltcStaging->writeData(texels) )
					{
						ADD_FAILURE() << "the LTC tables were not made";

						return false;
					}

					// Made after the image exists on the device. It is an array view so that the
					// shader can pick one of the two layers.
					m_ltcView = std::make_unique< ImageView >(m_ltcImage, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2});

					if ( !m_ltcView->createOnHardware() )
					{
						ADD_FAILURE() << "the LTC tables' view was not made";

						return false;
					}

					return true;
				}

				/** @brief Copies the tables in and leaves them for the fragment stage. */
				void
				recordTablesUpload (const Vulkan::CommandBuffer & commandBuffer) const
				{
					using Vulkan::Sync::ImageMemoryBarrier;

					const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
					// The zeros for row length and image height mean tightly packed rows, and the
					// two layers follow each other as in the texel array. The extent has to equal
					// TableSize.
					const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 2}, {0, 0, 0}, {64, 64, 1}};

					// Starting from the undefined layout drops the old content, so the upload can
					// be recorded again for another line light; the copy rewrites every texel.
					commandBuffer.pipelineBarrier(ImageMemoryBarrier{m_ltcImage->handle(), 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range},
						VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
					commandBuffer.copyBufferToImage(*m_ltcStaging, *m_ltcImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, std::span< const VkBufferImageCopy >{&region, 1});
					// Makes the copied texels visible to the fragment stage and moves the image to
					// the layout named when the light's set was written.
					commandBuffer.pipelineBarrier(ImageMemoryBarrier{m_ltcImage->handle(), VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range},
						VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
				}

				std::unique_ptr< Tests::Offscreen::Target > m_target;
				std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
				std::shared_ptr< Vulkan::Image > m_ltcImage;
				std::unique_ptr< Vulkan::ImageView > m_ltcView;
				// Kept after the first upload because each drawing of a line light copies from it
				// again.
				std::unique_ptr< Vulkan::Buffer > m_ltcStaging;
				std::unique_ptr< Vulkan::Sampler > m_ltcSampler;
				Graphics::VertexBufferFormat m_format;
		};

		/*
		 * The generated passes light the quad as Lambert plus Cook-Torrance computed on the CPU does, within 0.5 % of each
		 * pixel (and 1e-5 of the frame's brightest, for values near 0); unlit fragments (past the falloff or the cone)
		 * are discarded and keep the clear value. A subsurface layer wraps the diffuse: at wraps 0 and 1 the tint band is
		 * empty and the tint weight 0. An IOR sets the dielectric F0, transmission takes its share of the diffuse, a
		 * clear coat adds its lobe and takes its Fresnel share; a sheen adds its lobe over the scaled base (a black one changes nothing). A line light over the identity's LTC
		 * tables gives the quadrature of its diffuse integral; with one point it lights nothing.
		 */
		TEST_F(LightGeneratorDirectGPU, LitQuadMatchesTheCPUReference)
		{
			// The fields are filled by position: the fifth is the subsurface, followed by the
			// index of refraction, transmission, clear coat and sheen, with nullopt for a layer
			// that is skipped.
			const std::vector< LitCase > cases{
				{"directional, dielectric", RenderPassType::DirectionalLightPass, Sun, 0.0},
				{"directional, metal", RenderPassType::DirectionalLightPass, Sun, 1.0},
				{"point, dielectric", RenderPassType::PointLightPass, Bulb, 0.0},
				{"point, metal", RenderPassType::PointLightPass, Bulb, 1.0},
				{"spot 20°/30°, dielectric", RenderPassType::SpotLightPass, Spot, 0.0},
				{"spot 20°/30°, metal", RenderPassType::SpotLightPass, Spot, 1.0},
				{"directional, subsurface wrap 0", RenderPassType::DirectionalLightPass, Sun, 0.0, 0.0},
				{"directional, subsurface wrap 0.5", RenderPassType::DirectionalLightPass, Sun, 0.0, 0.5},
				{"directional, subsurface wrap 1", RenderPassType::DirectionalLightPass, Sun, 0.0, 1.0},
				{"point, IOR 1.8", RenderPassType::PointLightPass, Bulb, 0.0, std::nullopt, 1.8},
				{"point, half transmissive", RenderPassType::PointLightPass, Bulb, 0.0, std::nullopt, std::nullopt, 0.5},
				{"spot, clear coat 0.7", RenderPassType::SpotLightPass, Spot, 0.0, std::nullopt, std::nullopt, std::nullopt, 0.7},
				{"directional, metal, clear coat 1", RenderPassType::DirectionalLightPass, Sun, 1.0, std::nullopt, std::nullopt, std::nullopt, 1.0},
				/* glTF's defaults: no sheen colour, roughness 0. */
				{"directional, black sheen of roughness 0", RenderPassType::DirectionalLightPass, Sun, 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::array{0.0, 0.0, 0.0, 0.0}},
				{"point, sheen", RenderPassType::PointLightPass, Bulb, 0.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::array{0.6, 0.5, 0.4, 0.5}},
				{"line of three points", RenderPassType::LineLightPass, Tube, 0.0},
				{"line of one point", RenderPassType::LineLightPass, Dot, 0.0},
			};

			for ( const auto & testCase : cases )
			{
				SCOPED_TRACE(testCase.what);
				const auto frame = this->draw(testCase);
				// Also stops the test when draw() failed, as it then returns an empty vector.
				ASSERT_EQ(frame.size(), static_cast< size_t >(Size) * Size * 4);

				// The whole frame is computed first because the tolerance below needs its
				// brightest channel. Row by row, it matches the order of the pixels read back.
				std::vector< Shaded > references;
				double brightest = 0.0;

				for ( uint32_t y = 0; y < Size; ++y )
				{
					for ( uint32_t x = 0; x < Size; ++x )
					{
						references.push_back(shade(testCase, x, y));
						brightest = std::max({brightest, references.back().color[0], references.back().color[1], references.back().color[2]});
					}
				}

				size_t lit = 0;
				size_t discarded = 0;
				size_t wrong = 0;

				for ( uint32_t index = 0; index < Size * Size; ++index )
				{
					const auto & reference = references[index];
					const auto * pixel = &frame[static_cast< size_t >(index) * 4];
					/* Where the factor nears 0 float32 and double may part on the discard; both colours are then ~0. */
					const bool edge = reference.lightFactor > 0.0 && reference.lightFactor < 1.0e-4;

					// A pixel with the wrong coverage counts once and skips its channels, whose
					// colours could not agree anyway.
					if ( !edge && pixel[3] != (reference.lightFactor > 0.0 ? 1.0F : 0.0F) )
					{
						++wrong;
						continue;
					}

					// Pixels on the edge count neither as lit nor as discarded, but their colours
					// are still compared.
					if ( reference.lightFactor > 0.0 && !edge )
					{
						++lit;
					}
					else if ( !edge )
					{
						++discarded;
					}

					for ( size_t channel = 0; channel < 3; ++channel )
					{
						const auto expected = reference.lightFactor > 0.0 ? reference.color[channel] : 0.0;

						// The finite check is needed because any comparison with NaN is false, so
						// a NaN pixel would pass. For an expected 0.2 in a frame whose brightest
						// value is 1, the tolerance is 0.001 + 0.00001.
						if ( !std::isfinite(pixel[channel]) || std::abs(pixel[channel] - expected) > 0.005 * std::abs(expected) + 1.0e-5 * brightest )
						{
							// Limits the messages of one case to the first few; the count goes on.
							if ( wrong < 4 )
							{
								ADD_FAILURE() << "pixel " << index % Size << ", " << index / Size << " channel " << channel << ": " << pixel[channel] << " against " << expected;
							}

							++wrong;
						}
					}
				}

				EXPECT_EQ(wrong, 0U);
				if ( testCase.light.type == LightType::LineLight && testCase.light.points.size() < 2 )
				{
					/* No segment: every fragment is discarded. */
					EXPECT_EQ(discarded, static_cast< size_t >(Size) * Size);
					// The checks below ask for light on the quad, which this case does not have.
					continue;
				}

				// Two black frames would agree pixel by pixel, so the reference itself has to be
				// bright somewhere.
				EXPECT_GT(brightest, 0.05) << "the light reaches the quad";
				// The bound is 1024 of 4096 pixels, and the spot is close to it: its disc of
				// radius 0.577 covers 1.047 of the quad's area of 4, about 1072 pixels. A narrower
				// cone or a closer light would fall below it.
				EXPECT_GT(lit, Size * Size / 4) << "most of the quad is lit";

				if ( testCase.light.type == LightType::SpotLight )
				{
					/* The 30° cone from 1 unit meets the plane in a disc of radius 0.58: the corners are outside. */
					EXPECT_GT(discarded, Size * Size / 4);
				}
			}
		}
	}
}

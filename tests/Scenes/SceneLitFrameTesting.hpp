#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/VertexFactory/ShapeGenerator.hpp"
#include "Graphics/Geometry/IndexedVertexResource.hpp"
#include "Graphics/Material/StandardResource.hpp"
#include "Scenes/Component/DirectionalLight.hpp"
#include "Scenes/Component/PointLight.hpp"
#include "Scenes/Component/SpotLight.hpp"
#include "SceneFrameTesting.hpp"
#include "Support/Eventually.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"

/*
 * The lit frame: a 20 m plane of the standard material (albedo 0.5, roughness 1, metalness 0) in the plane z = 0,
 * facing the camera 10 m above it (+Z), ambient black, under one light at a time. Each pixel is compared with a
 * Lambert + GGX reference written here from the lighting equations (Schlick's Fresnel of F0 0.04, the GGX distribution
 * and the Smith-Schlick geometry term with k = (r + 1)² / 8, the windowed inverse-square falloff of point and spot
 * lights and the spot's smooth step between its cosines), evaluated at the world point of the pixel's centre on the
 * plane. The renderer is window-less (256 × 256, lavapipe, validation on); the frames compared are captured through the
 * renderer's own screenshot and read back by ImageMagick.
 */

namespace Ovl::Tests::SceneLitFrameTesting
{
	using Vector3 = Base::Math::Vector< 3, float >;
	using Matrix4 = Base::Math::Matrix< 4, float >;

	/* The window-less chain's side, from the stored window size. */
	constexpr uint32_t LitFrameSize{256};

	constexpr float PlaneSize{20.0F};
	constexpr float PlaneAlbedo{0.5F};
	constexpr float LitEyeHeight{10.0F};
	/* A pixel against the reference, in 8-bit steps. */
	constexpr float LitTolerance{3.0F};

	/**
	 * @brief One light of the table: its kind, where it stands, its intensity, the shadow map it keeps (0: none), and
	 * a cube caster between it and the plane, placed so that the camera sees the plane behind it along the light.
	 */
	struct LitCase
	{
		const char * name;
		Graphics::LightType type;
		Vector3 position;
		float intensity;
		uint32_t shadowMapResolution;
		Vector3 casterPosition;
		float casterHalf;
		/** @brief The caster grown and shrunk by this for the rays that may go either way: 3 shadow-map texels or more at the caster. */
		float casterMargin;
		/** @brief The light's shadow bias in metres, 0 for its default. */
		float shadowBias;
	};

	/* The spot light's cone, in degrees. */
	constexpr float SpotInnerAngle{20.0F};
	constexpr float SpotOuterAngle{30.0F};

	/** @brief The case by its name in the test's messages (the default printer would dump its bytes, padding included). */
	inline void
	PrintTo (const LitCase & light, std::ostream * stream)
	{
		*stream << light.name;
	}

	/** @brief The case's name as the name of a parameterised test. */
	inline std::string
	litCaseName (const ::testing::TestParamInfo< LitCase > & parameter)
	{
		return std::string{parameter.param.name};
	}

	/* The size the sun's plain shadow map covers. */
	constexpr float SunCoverage{20.0F};

	/* The sun's caster is the 2 m cube, high and off the axis so that its shadow lies beside its image; the point and
	 * spot lights' casters are 0.5 m and 0.8 m cubes below them. Each light with and without a map: without one, the plane behind
	 * the caster is lit. The bulb's cube map sees the plane at grazing angles far from it, where one texel spans more
	 * depth than the default bias (5 mm): it takes 0.25 m, under the 0.75 m between its caster and the plane. */
	inline const std::array< LitCase, 6 > LitCases{{
		{"Sun", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 5.0F, 0, {3.0F, 0.0F, 6.5F}, 1.0F, 0.06F, 0.0F},
		{"ShadowingSun", Graphics::LightType::DirectionalLight, {0.0F, 0.0F, 10.0F}, 5.0F, 1024, {3.0F, 0.0F, 6.5F}, 1.0F, 0.06F, 0.0F},
		{"Bulb", Graphics::LightType::PointLight, {0.0F, 0.0F, 2.0F}, 20.0F, 0, {1.0F, 0.0F, 1.0F}, 0.25F, 0.05F, 0.0F},
		{"ShadowingBulb", Graphics::LightType::PointLight, {0.0F, 0.0F, 2.0F}, 20.0F, 256, {1.0F, 0.0F, 1.0F}, 0.25F, 0.05F, 0.25F},
		{"Spot", Graphics::LightType::SpotLight, {0.0F, 0.0F, 5.0F}, 120.0F, 0, {1.2F, 0.0F, 2.0F}, 0.4F, 0.05F, 0.0F},
		{"ShadowingSpot", Graphics::LightType::SpotLight, {0.0F, 0.0F, 5.0F}, 120.0F, 512, {1.2F, 0.0F, 2.0F}, 0.4F, 0.05F, 0.0F}
	}};

	/** @brief Whether the ray from a point toward the case's light meets its caster grown by a margin (slab test). */
	inline bool
	rayMeetsCaster (const LitCase & light, const Vector3 & point, float grow)
	{
		const bool directional = light.type == Graphics::LightType::DirectionalLight;
		/* The sun lies along +Z at any distance; a point or spot light ends the segment at itself. */
		const Vector3 direction = directional ? Vector3{0.0F, 0.0F, 1.0F} : light.position - point;
		float enter = 0.0F;
		float leave = directional ? 1.0e6F : 1.0F;

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			const float low = light.casterPosition[axis] - light.casterHalf - grow;
			const float high = light.casterPosition[axis] + light.casterHalf + grow;

			if ( std::abs(direction[axis]) < 1.0e-9F )
			{
				if ( point[axis] < low || point[axis] > high )
				{
					return false;
				}

				continue;
			}

			float near = (low - point[axis]) / direction[axis];
			float far = (high - point[axis]) / direction[axis];

			if ( near > far )
			{
				std::swap(near, far);
			}

			enter = std::max(enter, near);
			leave = std::min(leave, far);
		}

		return enter <= leave;
	}

	/**
	 * @brief The radiance the plane (or a surface of the plane's material with another unit normal, or of another
	 * albedo) sends back to the camera at a world point, lit by the case's light.
	 */
	inline float
	referenceRadiance (const LitCase & light, const Vector3 & point, const Vector3 & normal = {0.0F, 0.0F, 1.0F}, float albedo = PlaneAlbedo)
	{
		const Vector3 toEye = (Vector3{0.0F, 0.0F, LitEyeHeight} - point).normalized();
		Vector3 toLight{0.0F, 0.0F, 1.0F};
		float irradianceScale = light.intensity;

		if ( light.type != Graphics::LightType::DirectionalLight )
		{
			const Vector3 offset = light.position - point;
			const float distanceSquared = offset.squaredLength();
			toLight = offset.normalized();
			/* No reach: the window is 1. */
			irradianceScale /= std::max(distanceSquared, 1.0e-4F);

			if ( light.type == Graphics::LightType::SpotLight )
			{
				/* The spot looks straight down its forward axis (-Z). */
				const float cosine = Vector3::dotProduct(-toLight, Vector3{0.0F, 0.0F, -1.0F});
				const float inner = std::cos(SpotInnerAngle * Scenes::Component::SpotLight::DegreesToRadians);
				const float outer = std::cos(SpotOuterAngle * Scenes::Component::SpotLight::DegreesToRadians);
				irradianceScale *= std::clamp((cosine - outer) / (inner - outer), 0.0F, 1.0F);
			}
		}

		const Vector3 half = (toEye + toLight).normalized();
		const float NdotL = std::max(Vector3::dotProduct(normal, toLight), 0.0F);
		const float NdotV = std::max(Vector3::dotProduct(normal, toEye), 0.0F);
		const float NdotH = std::max(Vector3::dotProduct(normal, half), 0.0F);
		const float HdotV = std::max(Vector3::dotProduct(half, toEye), 0.0F);

		/* Roughness 1: alpha = 1. */
		constexpr float Pi{3.14159265F};
		constexpr float Alpha2{1.0F};
		const float ndfDenominator = NdotH * NdotH * (Alpha2 - 1.0F) + 1.0F;
		const float distribution = Alpha2 / (Pi * ndfDenominator * ndfDenominator);
		constexpr float K{(1.0F + 1.0F) * (1.0F + 1.0F) / 8.0F};
		const auto schlickGGX = [] (float cosine) { return cosine / (cosine * (1.0F - K) + K); };
		const float geometry = schlickGGX(NdotV) * schlickGGX(NdotL);
		const float fresnel = 0.04F + (1.0F - 0.04F) * std::pow(1.0F - HdotV, 5.0F);

		const float specular = distribution * geometry * fresnel / (4.0F * NdotV * NdotL + 0.0001F);
		const float diffuse = (1.0F - fresnel) * albedo / Pi;

		return (diffuse + specular) * irradianceScale * NdotL;
	}

	/**
	 * @brief The radiance of the plane under an ambient colour and illuminance alone, per channel: the Lambert radiance
	 * of a uniform illuminance, albedo ÷ π times the illuminance of each channel, the colour normalised to a unit Rec. 709
	 * luminance.
	 */
	inline std::array< float, 3 >
	ambientRadiance (const std::array< float, 3 > & colour, float illuminance)
	{
		constexpr float Pi{3.14159265F};
		const float luminance = 0.2126F * colour[0] + 0.7152F * colour[1] + 0.0722F * colour[2];

		std::array< float, 3 > radiance{};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			radiance[channel] = PlaneAlbedo / Pi * colour[channel] / luminance * illuminance;
		}

		return radiance;
	}

	/** @brief The 8-bit value of a radiance on the UNORM chain. */
	inline float
	unormByte (float radiance)
	{
		return std::round(std::clamp(radiance, 0.0F, 1.0F) * 255.0F);
	}

	/** @brief What a comparison of the plane with the reference looked at. */
	struct PlaneComparison
	{
		/** @brief Pixels compared (those of the plane away from its edge, the caster and the edges of its shadow). */
		size_t compared{0};
		/** @brief Compared pixels in the caster's shadow. */
		size_t shadowedPixels{0};
		/** @brief Compared pixels whose expected value is 0. */
		size_t darkPixels{0};
		/** @brief The largest expected value. */
		float brightest{0.0F};
	};

	/** @brief The 8-bit value a frame shows for a radiance in nits. */
	using RadianceToByte = std::function< float (float) >;

	/**
	 * @brief A window-less renderer, its primary services started (their file system gives the captures directory,
	 * their thread pool writes the file), an enabled scene with its lights on, the camera 10 m above the plane of the
	 * standard material. Casters and lights are added by the tests.
	 */
	class Fixture : public SceneFrameTesting::Fixture
	{
		protected:

			using Frame = Base::Math::CartesianFrame< float >;

			Fixture () : SceneFrameTesting::Fixture{LitFrameSize, "Frame", 100.0F} { }

			void
			configure (Settings & /*settings*/) override
			{
				ASSERT_TRUE(m_renderer.platform().primaryServices().initialize());
			}

			void
			SetUp () override
			{
				SceneFrameTesting::Fixture::SetUp();

				if ( this->HasFatalFailure() || this->IsSkipped() )
				{
					return;
				}

				m_width = this->renderer().swapChain()->width();
				m_height = this->renderer().swapChain()->height();

				/* The camera the enable made, routed to the swap chain; it hands its place to the chain when it moves. */
				ASSERT_EQ(m_scene->activeCamera(), m_camera);
				m_camera->move(Frame{Vector3{0.0F, 0.0F, LitEyeHeight}});

				m_standard = this->loadDefinition< Graphics::Material::StandardResource >("Matte", R"({
					"Albedo": {"Type": "Color", "Data": [0.5, 0.5, 0.5, 1.0]},
					"Roughness": {"Type": "Value", "Data": 1.0},
					"Metalness": {"Type": "Value", "Data": 0.0}
				})");
				ASSERT_NE(m_standard, nullptr);
				ASSERT_TRUE(m_standard->isLoaded());

				auto plane = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "LitPlane", Graphics::Geometry::EnableNormal);
				ASSERT_TRUE(plane->load(Base::VertexFactory::ShapeGenerator::generateQuad< float, uint32_t >(PlaneSize, PlaneSize, {})));
				ASSERT_TRUE(waitFor(plane));
				m_planeMesh = this->mesh("LitPlaneMesh", plane, m_standard);
				this->litEntity("Plane", m_planeMesh, {0.0F, 0.0F, 0.0F});
			}

			void
			TearDown () override
			{
				if ( this->renderer().device() != nullptr )
				{
					this->renderer().device()->waitIdle("SceneLitFrameTesting");
				}

				m_light.reset();
				m_lightEntity.reset();
				m_planeMesh.reset();
				m_cubeMesh.reset();
				m_standard.reset();
				SceneFrameTesting::Fixture::TearDown();
			}

			/** @brief A static entity showing a mesh, lit. */
			void
			litEntity (const std::string & name, const std::shared_ptr< Graphics::Renderable::MeshResource > & mesh, const Vector3 & position)
			{
				const auto entity = m_scene->createStaticEntity(name, Frame{position});
				ASSERT_NE(entity, nullptr) << name;
				ASSERT_NE(entity->componentBuilder< Scenes::Component::Visual >("Look").build(mesh, Graphics::RenderableInstance::Lighting::Enabled), nullptr) << name;
				m_entities.push_back(entity);
			}

			/** @brief The case's caster, of the plane's material. */
			void
			addCaster (const LitCase & light)
			{
				this->addCasters(light.casterHalf, {light.casterPosition});
			}

			/** @brief Cubes of one mesh (the plane's material), one static entity each, named "Caster" and their rank past the first. */
			void
			addCasters (float half, const std::vector< Vector3 > & positions)
			{
				const float side = 2.0F * half;
				auto cube = std::make_shared< Graphics::Geometry::IndexedVertexResource >(this->resources(), "LitCube", Graphics::Geometry::EnableNormal);
				ASSERT_TRUE(cube->load(Base::VertexFactory::ShapeGenerator::generateCuboid< float, uint32_t >(side, side, side, {})));
				ASSERT_TRUE(waitFor(cube));
				m_cubeMesh = this->mesh("LitCubeMesh", cube, m_standard);

				for ( size_t index = 0; index < positions.size(); ++index )
				{
					this->litEntity(index == 0 ? std::string{"Caster"} : "Caster" + std::to_string(index), m_cubeMesh, positions[index]);
				}
			}

			/** @brief The case's light on an entity of its own at its position (a spot looks down -Z, its forward axis). */
			void
			addLight (const LitCase & light)
			{
				m_lightEntity = m_scene->createStaticEntity(std::string{light.name} + "Entity", Frame{light.position});
				ASSERT_NE(m_lightEntity, nullptr);

				switch ( light.type )
				{
					case Graphics::LightType::DirectionalLight :
						if ( light.shadowMapResolution > 0 )
						{
							m_light = m_lightEntity->componentBuilder< Scenes::Component::DirectionalLight >(light.name).build(light.shadowMapResolution, SunCoverage);
						}
						else
						{
							m_light = m_lightEntity->componentBuilder< Scenes::Component::DirectionalLight >(light.name).build();
						}
						break;

					case Graphics::LightType::PointLight :
						m_light = m_lightEntity->componentBuilder< Scenes::Component::PointLight >(light.name).build(light.shadowMapResolution);
						break;

					case Graphics::LightType::SpotLight :
					{
						auto spot = m_lightEntity->componentBuilder< Scenes::Component::SpotLight >(light.name).build(light.shadowMapResolution);
						ASSERT_NE(spot, nullptr);
						spot->setConeAngles(SpotInnerAngle, SpotOuterAngle);
						m_light = spot;
						break;
					}

					case Graphics::LightType::LineLight :
						FAIL() << "no line light in the table";
				}

				ASSERT_NE(m_light, nullptr);

				/* A light with a map casts shadows once switched on. */
				if ( light.shadowMapResolution > 0 )
				{
					ASSERT_TRUE(m_light->enableShadowCasting(true));
				}

				if ( light.shadowBias > 0.0F )
				{
					m_light->setShadowBias(light.shadowBias);
				}

				m_light->setColor(1.0F, 1.0F, 1.0F);
				m_light->setIntensity(light.intensity);
			}

			/** @brief The world points of the plane z = 0 seen at the centres of the pixels, row by row (the view looks straight down -Z). */
			[[nodiscard]]
			std::vector< Vector3 >
			planePoints ()
			{
				const auto & swapChain = this->renderer().swapChain();
				const auto projection = swapChain->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
				const auto transform = projection * Matrix4::translation(Vector3{0.0F, 0.0F, -LitEyeHeight});

				/* On a plane parallel to the image, the clip w is constant: the NDC are affine in (x, y). */
				const auto ndc = [&transform] (float x, float y) {
					const Base::Math::Vector< 4, float > clip = transform * Base::Math::Vector< 4, float >{x, y, 0.0F, 1.0F};
					return std::array< float, 2 >{clip[0] / clip[3], clip[1] / clip[3]};
				};

				const auto origin = ndc(0.0F, 0.0F);
				const auto alongX = ndc(1.0F, 0.0F);
				const auto alongY = ndc(0.0F, 1.0F);

				/* Solve [a b; c d] (X, Y) = (x, y) - origin. */
				const float a = alongX[0] - origin[0];
				const float b = alongY[0] - origin[0];
				const float c = alongX[1] - origin[1];
				const float d = alongY[1] - origin[1];
				const float determinant = a * d - b * c;

				std::vector< Vector3 > points;
				points.reserve(static_cast< size_t >(m_width) * m_height);

				for ( uint32_t row = 0; row < m_height; ++row )
				{
					for ( uint32_t column = 0; column < m_width; ++column )
					{
						const float dx = (static_cast< float >(column) + 0.5F) / static_cast< float >(m_width) * 2.0F - 1.0F - origin[0];
						const float dy = (static_cast< float >(row) + 0.5F) / static_cast< float >(m_height) * 2.0F - 1.0F - origin[1];

						points.emplace_back((d * dx - b * dy) / determinant, (a * dy - c * dx) / determinant, 0.0F);
					}
				}

				return points;
			}

			/** @brief Whether a world point of the plane is off it or next to its edge (the clear colour, or a tie). */
			[[nodiscard]]
			static bool
			offThePlane (const Vector3 & point) noexcept
			{
				return std::abs(point[0]) > PlaneSize * 0.5F - 0.1F || std::abs(point[1]) > PlaneSize * 0.5F - 0.1F;
			}

			/** @brief The pixels the case's caster covers, grown by one pixel. */
			[[nodiscard]]
			std::vector< bool >
			casterMask (const LitCase & light)
			{
				std::vector< bool > mask(static_cast< size_t >(m_width) * m_height, false);

				const auto & swapChain = this->renderer().swapChain();
				const auto projection = swapChain->viewMatrices().projectionMatrix(m_scene->renderReadSlot());
				const auto view = Matrix4::translation(Vector3{0.0F, 0.0F, -LitEyeHeight});
				const auto covered = Offscreen::coverage(InstanceTesting::project(InstanceTesting::cubeTriangles(light.casterHalf), projection * view * Matrix4::translation(light.casterPosition)), m_width, m_height);

				for ( uint32_t row = 0; row < m_height; ++row )
				{
					for ( uint32_t column = 0; column < m_width; ++column )
					{
						for ( int dy = -1; dy <= 1; ++dy )
						{
							for ( int dx = -1; dx <= 1; ++dx )
							{
								const int x = static_cast< int >(column) + dx;
								const int y = static_cast< int >(row) + dy;

								if ( x >= 0 && y >= 0 && x < static_cast< int >(m_width) && y < static_cast< int >(m_height) && covered[static_cast< size_t >(y) * m_width + static_cast< size_t >(x)] )
								{
									mask[static_cast< size_t >(row) * m_width + column] = true;
								}
							}
						}
					}
				}

				return mask;
			}

			/**
			 * @brief The plane's pixels of an RGBA8 image against the reference radiance of the case's light, each through
			 * the frame's transfer to 8 bits, within LitTolerance. The caster's pixels (one pixel of margin) are left out;
			 * with a shadow map, the points whose ray toward the light meets the caster read black, and those whose ray
			 * passes within the margin of its edges are left out (the map's texels and its filter). The first pixel off the
			 * reference fails the test.
			 */
			[[nodiscard]]
			PlaneComparison
			compareWithReference (const std::vector< uint8_t > & image, const LitCase & light, const RadianceToByte & toByte = unormByte)
			{
				PlaneComparison comparison;
				const bool shadowed = light.shadowMapResolution > 0;

				EXPECT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4) << light.name;

				if ( image.size() != static_cast< size_t >(m_width) * m_height * 4 )
				{
					return comparison;
				}

				const auto caster = this->casterMask(light);
				const auto points = this->planePoints();

				for ( uint32_t row = 0; row < m_height; ++row )
				{
					for ( uint32_t column = 0; column < m_width; ++column )
					{
						const size_t index = static_cast< size_t >(row) * m_width + column;
						const auto & point = points[index];

						if ( caster[index] || offThePlane(point) )
						{
							continue;
						}

						float radiance = referenceRadiance(light, point);

						if ( shadowed )
						{
							if ( rayMeetsCaster(light, point, light.casterMargin) && !rayMeetsCaster(light, point, -light.casterMargin) )
							{
								continue;
							}

							if ( rayMeetsCaster(light, point, -light.casterMargin) )
							{
								radiance = 0.0F;
								++comparison.shadowedPixels;
							}
						}

						const float expected = toByte(radiance);

						comparison.darkPixels += expected == 0.0F ? 1 : 0;
						comparison.brightest = std::max(comparison.brightest, expected);
						++comparison.compared;

						for ( size_t channel = 0; channel < 3; ++channel )
						{
							const float got = image[index * 4 + channel];

							if ( std::abs(got - expected) > LitTolerance )
							{
								ADD_FAILURE() << light.name << ": pixel (" << column << ", " << row << ") channel " << channel << " at (" << point[0] << ", " << point[1] << "): " << got << ", expected " << expected;

								return comparison;
							}
						}
					}
				}

				return comparison;
			}

			/** @brief The plane under the first lit case, two frames drawn, then the next presented frame (capturedImage()); empty, with a failure, when it cannot be had. */
			[[nodiscard]]
			std::vector< uint8_t >
			plainLitFrame ()
			{
				this->addLight(LitCases[0]);

				if ( this->HasFatalFailure() )
				{
					return {};
				}

				this->renderOneFrame();
				this->renderOneFrame();

				auto image = this->capturedImage();
				EXPECT_EQ(image.size(), static_cast< size_t >(m_width) * m_height * 4);

				return image;
			}

			/**
			 * @brief The next presented frame as a screenshot of captureFrames() (asked from another thread while this one
			 * renders, at most 8 frames), read back by ImageMagick as RGBA8; empty, with a failure, when none comes.
			 */
			[[nodiscard]]
			std::vector< uint8_t >
			capturedImage ()
			{
				using namespace std::chrono_literals;

				auto & renderer = this->renderer();
				auto capture = std::async(std::launch::async, [&renderer] () {
					return renderer.captureFrames(1, false, 10s, 0, {});
				});

				EXPECT_TRUE(Tests::eventually([&renderer] () { return renderer.frameCapture().isAccepting(); }, 10s)) << "the capture was not armed";

				for ( uint32_t frame = 0; frame < 8 && capture.wait_for(0ms) != std::future_status::ready; ++frame )
				{
					this->renderOneFrame();
				}

				if ( capture.wait_for(15s) != std::future_status::ready )
				{
					ADD_FAILURE() << "no capture within its time";

					return {};
				}

				const auto result = capture.get();

				if ( !result.success || result.files.size() != 1 )
				{
					ADD_FAILURE() << "the capture failed: " << result.error;

					return {};
				}

				const Tests::ScratchDirectory scratch;
				const auto raw = scratch / "pixels.rgb";

				if ( Tests::runTool({"convert", result.files[0].string(), "-depth", "8", "rgb:" + raw.string()}) != 0 )
				{
					ADD_FAILURE() << "ImageMagick could not read " << result.files[0];

					return {};
				}

				const auto bytes = Tests::ScratchDirectory::read(raw);
				std::vector< uint8_t > rgba;
				rgba.reserve(bytes.size() / 3 * 4);

				for ( size_t index = 0; index + 2 < bytes.size(); index += 3 )
				{
					rgba.insert(rgba.end(), {static_cast< uint8_t >(bytes[index]), static_cast< uint8_t >(bytes[index + 1]), static_cast< uint8_t >(bytes[index + 2]), 255});
				}

				return rgba;
			}

			std::shared_ptr< Graphics::Material::StandardResource > m_standard;
			std::shared_ptr< Graphics::Renderable::MeshResource > m_planeMesh;
			std::shared_ptr< Graphics::Renderable::MeshResource > m_cubeMesh;
			std::shared_ptr< Scenes::StaticEntity > m_lightEntity;
			std::shared_ptr< Scenes::Component::AbstractLightEmitter > m_light;
			uint32_t m_width{0};
			uint32_t m_height{0};
	};

	/** @brief A lit-frame fixture over one case of the table, its caster in the scene once the fixture is set up. */
	template< typename fixture_t >
	class WithCaster : public fixture_t, public ::testing::WithParamInterface< LitCase >
	{
		protected:

			void
			SetUp () override
			{
				fixture_t::SetUp();

				if ( this->HasFatalFailure() || this->IsSkipped() )
				{
					return;
				}

				this->addCaster(this->GetParam());
			}
	};
}

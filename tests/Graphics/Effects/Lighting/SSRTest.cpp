#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <numbers>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/DenoisePass.hpp"
#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/Effects/Lighting/SSR.hpp"
#include "Settings.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/ImageReadback.hpp"
#include "Support/TraceCapture.hpp"

/*
 * Screen-space reflections of a mirror on lavapipe: a camera 1.5 m above a floor, pitched 30° down, faces a wall 4 m
 * away painted as a checkerboard of 0.5 m cells. The G-buffer is ray cast on the CPU. The floor is a smooth white metal,
 * so that the resolve over its confidence is the colour the mirrored ray meets; the test follows each floor pixel's
 * mirrored ray to the wall analytically and compares the colour there and the product of the trace's fades. In the
 * other arrangement the wall is the mirror and the floor the checkerboard: the mirrored rays come back toward the eye.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using namespace Camera::Testing;

		constexpr uint32_t Width{160};
		constexpr uint32_t Height{120};

		constexpr glm::dvec3 FloorColor{0.0625, 0.0625, 0.0625};
		constexpr glm::dvec3 CheckerA{0.75, 0.5, 0.25};
		constexpr glm::dvec3 CheckerB{0.125, 0.25, 0.5};

		/** @brief The scene in view space (the camera at the origin looking down −Z, y up), and its projection's inverse. */
		struct MirrorScene
		{
			static constexpr double Pitch{std::numbers::pi / 6.0};
			static constexpr double CameraHeight{1.5};
			static constexpr double WallDistance{4.0};
			static constexpr double Cell{0.5};

			/* The wall is the mirror and the floor the checkerboard (rays mirrored toward the eye), not the other way round. */
			bool wallMirror{false};

			/* The world's up and its −Z seen from the pitched camera. */
			const glm::dvec3 floorNormal{0.0, std::cos(Pitch), std::sin(Pitch)};
			const glm::dvec3 wallNormal{0.0, -std::sin(Pitch), std::cos(Pitch)};

			struct Hit
			{
				glm::dvec3 point;
				bool floor;
			};

			/** @brief The view ray through a screen coordinate (the fixture's projection: x scale 1.5, y scale −2). */
			[[nodiscard]]
			static glm::dvec3
			ray (double u, double v) noexcept
			{
				return {(2.0 * u - 1.0) / 1.5, -(2.0 * v - 1.0) / 2.0, -1.0};
			}

			/** @brief The screen coordinate of a view-space point. */
			[[nodiscard]]
			static glm::dvec2
			uvOf (const glm::dvec3 & point) noexcept
			{
				return {0.5 + 0.5 * 1.5 * point.x / -point.z, 0.5 + 0.5 * -2.0 * point.y / -point.z};
			}

			/** @brief The nearer of the floor and the wall along a ray; none when neither lies ahead. */
			[[nodiscard]]
			std::optional< Hit >
			cast (const glm::dvec3 & origin, const glm::dvec3 & direction) const noexcept
			{
				const auto along = [&] (const glm::dvec3 & normal, double offset) {
					const double facing = glm::dot(normal, direction);

					return facing < 0.0 ? (offset - glm::dot(normal, origin)) / facing : -1.0;
				};
				const double toFloor = along(floorNormal, -CameraHeight);
				const double toWall = along(wallNormal, -WallDistance);

				if ( toFloor <= 1e-9 && toWall <= 1e-9 )
				{
					return std::nullopt;
				}

				const bool floor = toWall <= 1e-9 || (toFloor > 1e-9 && toFloor < toWall);

				return Hit{origin + direction * (floor ? toFloor : toWall), floor};
			}

			/** @brief Whether the hit lies on the mirror. */
			[[nodiscard]]
			bool isMirror (const Hit & hit) const noexcept { return hit.floor != wallMirror; }

			/** @brief The normal of the plane of a hit. */
			[[nodiscard]]
			const glm::dvec3 & normalOf (const Hit & hit) const noexcept { return hit.floor ? floorNormal : wallNormal; }

			/** @brief A mirror pixel's ray: the unit view ray, the mirror's point, the reflected direction and the checkerboard's point it meets (if any). */
			struct Mirror
			{
				glm::dvec3 view;
				glm::dvec3 surface;
				glm::dvec3 reflected;
				std::optional< glm::dvec3 > target;
			};

			/** @brief The mirror ray of the pixel (x, y) of the fixture's frame; none when the pixel does not see the mirror. */
			[[nodiscard]]
			std::optional< Mirror >
			mirror (uint32_t x, uint32_t y) const noexcept
			{
				const auto view = glm::normalize(ray((x + 0.5) / Width, (y + 0.5) / Height));
				const auto surface = this->cast(glm::dvec3{0.0}, view);

				if ( !surface || !this->isMirror(*surface) )
				{
					return std::nullopt;
				}

				const auto reflected = glm::reflect(view, this->normalOf(*surface));
				const auto target = this->cast(surface->point, reflected);

				return Mirror{view, surface->point, reflected, target && !this->isMirror(*target) ? std::optional{target->point} : std::nullopt};
			}

			/**
			 * @brief The checker colour of a point of the checkerboard in 0.5 m cells: on the wall of its world x and
			 * height above the floor, on the floor of its world x and z.
			 */
			[[nodiscard]]
			glm::dvec3
			checker (const glm::dvec3 & point) const noexcept
			{
				const double across = point.x;
				const double along = wallMirror ? glm::dot(wallNormal, point) : CameraHeight + glm::dot(floorNormal, point);
				const auto parity = static_cast< int64_t >(std::floor(across / Cell) + std::floor(along / Cell));

				return parity % 2 == 0 ? CheckerA : CheckerB;
			}
		};

		/** @brief What the test expects of one mirror pixel whose mirrored ray meets the visible checkerboard. */
		struct Reflection
		{
			uint32_t x;
			uint32_t y;
			glm::dvec3 color;
			/** @brief The fades of distance and direction. */
			double fades;
			/** @brief Where the camera sees the mirrored point. */
			glm::dvec2 uv;
		};

		class SSRTest : public CameraEffectTest
		{
			protected:

				SSRTest () noexcept : CameraEffectTest{Width, Height} { }

				void
				TearDown () override
				{
					auto & settings = this->renderer().primaryServices().settings();
					settings.set< bool >(SSR::DebugNonFiniteKey, false);
					settings.set< uint32_t >(SSR::BlurRadiusKey, 2);
					settings.set< bool >(SSR::PixelDoublingKey, false);

					CameraEffectTest::TearDown();
				}

				void
				releaseEffects () override
				{
					m_effect.reset();
					m_albedo.reset();
				}

				/**
				 * @brief The ray-cast G-buffer: the mirror of that roughness (metal), the checkerboard rough and dielectric; the
				 * albedo white. With infiniteCells, the checkerboard's cells of the first colour are infinitely bright.
				 */
				void
				setScene (double mirrorRoughness, bool infiniteCells = false)
				{
					auto color = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});
					auto normals = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 0.0F});
					std::vector< float > depth(static_cast< size_t >(Width) * Height, 1.0F);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto hit = m_scene.cast(glm::dvec3{0.0}, MirrorScene::ray((x + 0.5) / Width, (y + 0.5) / Height));

							if ( !hit )
							{
								continue;
							}

							const bool mirror = m_scene.isMirror(*hit);
							const auto & normal = m_scene.normalOf(*hit);
							auto shade = mirror ? FloorColor : m_scene.checker(hit->point);

							if ( infiniteCells && !mirror && shade == CheckerA )
							{
								shade = glm::dvec3{std::numeric_limits< double >::infinity()};
							}

							depth[static_cast< size_t >(y) * Width + x] = depthAt(-hit->point.z);
							setTexel(normals, x, y, {static_cast< float >(normal.x), static_cast< float >(normal.y), static_cast< float >(normal.z),
								mirror ? static_cast< float >(2.0 + mirrorRoughness) : 1.0F});
							setTexel(color, x, y, {static_cast< float >(shade.r), static_cast< float >(shade.g), static_cast< float >(shade.b), 1.0F});
						}
					}

					this->setInputs(EffectInputImages{.color = color, .depth = depth, .normals = normals});

					m_albedo = std::make_unique< EffectInputs >(this->renderer(), EffectInputImages{
						.color = uniformImage(Width, Height, {1.0F, 1.0F, 1.0F, 1.0F}),
						.colorFormat = VK_FORMAT_R8G8B8A8_UNORM,
						.depth = std::vector< float >(depth.size(), 1.0F),
						.normals = FloatImage{Width, Height, Base::PixelFactory::ChannelMode::RGBA}});
					ASSERT_TRUE(m_albedo->create(m_pool, m_offscreen->queue()));
				}

				/** @brief The effect made at the fixture's size (once), its passes recorded over the scene; the resolve read back. */
				[[nodiscard]]
				FloatImage
				resolve ()
				{
					if ( m_effect == nullptr )
					{
						m_effect = std::make_unique< SSR >(this->renderer());
						EXPECT_TRUE(m_effect->create(Width, Height));
					}

					auto context = this->frameContext(true);
					context.depth = &m_inputs->depth();
					context.normals = &m_inputs->normals();
					context.albedo = &m_albedo->color();
					context.viewReconstruction = this->viewReconstruction();

					const auto * drawn = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

						return m_effect->resolveTarget();
					});

					return drawn != nullptr ? this->readFloats(*drawn) : FloatImage{};
				}

				/**
				 * @brief The mirror pixels whose mirrored ray meets the checkerboard where the camera sees it, 2 pixels or more
				 * (on screen) from a checker edge, and 6 or more from the screen's edge and from where the two planes meet (the
				 * floor just in front of the wall is seen so obliquely that a texel's depth spans more than the ray's height
				 * there); with the checkerboard's colour at that point, where it lies on screen, and the fades of the trace that
				 * do not depend on where the hit was found: distance and the ray turned toward the eye (roughness 0 keeps the rest).
				 */
				[[nodiscard]]
				std::vector< Reflection >
				reflections () const
				{
					constexpr double MaxDistance{50.0};
					std::vector< Reflection > found;

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							const auto mirror = m_scene.mirror(x, y);

							if ( !mirror || !mirror->target )
							{
								continue;
							}

							const auto & V = mirror->view;
							const auto & R = mirror->reflected;
							const auto & surface = mirror->surface;
							const auto & target = mirror->target;

							const auto uv = MirrorScene::uvOf(*target);
							const auto color = m_scene.checker(*target);
							bool clear = true;

							for ( int dy = -6; dy <= 6 && clear; ++dy )
							{
								for ( int dx = -6; dx <= 6 && clear; ++dx )
								{
									const double u = uv.x + dx / static_cast< double >(Width);
									const double v = uv.y + dy / static_cast< double >(Height);
									const auto seen = m_scene.cast(glm::dvec3{0.0}, MirrorScene::ray(u, v));

									clear = u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0 && seen && !m_scene.isMirror(*seen)
										&& (std::abs(dx) > 2 || std::abs(dy) > 2 || m_scene.checker(seen->point) == color);
								}
							}

							if ( clear )
							{
								const double distance = glm::length(*target - surface);

								found.push_back({x, y, color, (1.0 - std::clamp(distance / MaxDistance, 0.0, 1.0)) * (1.0 - std::pow(std::max(0.0, glm::dot(V, R)), 5.0)), uv});
							}
						}
					}

					return found;
				}

				/** @brief The trace's fade at the screen's edges for a hit there: smoothstep(0, 0.15, ·) of each side. */
				[[nodiscard]]
				static double
				edgeFade (const glm::dvec2 & uv) noexcept
				{
					const auto fade = [] (double value) {
						const double t = std::clamp(value / 0.15, 0.0, 1.0);

						return t * t * (3.0 - 2.0 * t);
					};

					return fade(uv.x) * fade(1.0 - uv.x) * fade(uv.y) * fade(1.0 - uv.y);
				}

				/**
				 * @brief The scene's reflections resolved and checked against reflections(), at least that many of them: each
				 * hit within 1.5 pixels of where the camera sees the mirrored point, its confidence the product of the fades
				 * within 0.01 and the colour over it the checkerboard's within 3/255.
				 */
				void
				expectReflections (size_t atLeast)
				{
					const auto image = this->resolve();
					const auto trace = this->readFloats(m_effect->traceTarget());
					ASSERT_EQ(image.width(), Width);
					ASSERT_EQ(trace.width(), Width);

					const auto expected = this->reflections();
					ASSERT_GT(expected.size(), atLeast);

					size_t misplaced = 0;
					size_t wrongConfidence = 0;
					size_t wrongColor = 0;

					for ( const auto & reflection : expected )
					{
						const size_t texel = (static_cast< size_t >(reflection.y) * Width + reflection.x) * 4;
						const glm::dvec2 hit{trace.data()[texel], trace.data()[texel + 1]};
						const double alpha = image.data()[texel + 3];
						const glm::dvec3 color = glm::dvec3{image.data()[texel], image.data()[texel + 1], image.data()[texel + 2]} / alpha;
						/* The hit is found within the texel the ray enters the surface by (a half-float uv adds its rounding). */
						const double offset = glm::length((hit - reflection.uv) * glm::dvec2{Width, Height});
						const double confidence = reflection.fades * edgeFade(hit);
						/* A confidence too small to divide by (the resolve drops one under 0.001) says nothing of the colour. */
						const bool colorWrong = confidence >= 0.02 && (!(alpha > 0.0) || glm::any(glm::greaterThan(glm::abs(color - reflection.color), glm::dvec3{3.0 / 255.0})));

						misplaced += offset > 1.5 ? 1 : 0;
						wrongConfidence += std::abs(alpha - confidence) > 0.01 ? 1 : 0;
						wrongColor += colorWrong ? 1 : 0;

						if ( (offset > 1.5 || std::abs(alpha - confidence) > 0.01 || colorWrong) && misplaced + wrongConfidence + wrongColor <= 5 )
						{
							ADD_FAILURE() << "at (" << reflection.x << ", " << reflection.y << "): hit " << hit.x * Width << ", " << hit.y * Height << " px (expected "
								<< reflection.uv.x * Width << ", " << reflection.uv.y * Height << "), confidence " << alpha << " (expected " << confidence << "), colour ("
								<< color.r << ", " << color.g << ", " << color.b << ") (expected " << reflection.color.r << ", " << reflection.color.g << ", " << reflection.color.b << ")";
						}
					}

					EXPECT_EQ(misplaced, 0U) << "of " << expected.size();
					EXPECT_EQ(wrongConfidence, 0U) << "of " << expected.size();
					EXPECT_EQ(wrongColor, 0U) << "of " << expected.size();
				}

				MirrorScene m_scene;
				std::unique_ptr< EffectInputs > m_albedo;
				std::unique_ptr< SSR > m_effect;
		};

		/** @brief A stage's source and the byte offset of each member of its push block. */
		struct StageCase
		{
			const char * name;
			std::string source;
			std::map< std::string, int32_t > pushOffsets;
		};

		TEST(SSRShaders, CompileValidateAndPushWhatTheEffectPushes)
		{
			const std::map< std::string, int32_t > trace{
				{"texelSizeX", 0}, {"texelSizeY", 4}, {"maxDistance", 8}, {"thickness", 12}, {"fadeScreenEdge", 16}, {"maxSteps", 20}, {"hiZMaxLevel", 24}, {"padding", 28}};
			const std::map< std::string, int32_t > resolve{
				{"invViewCol0", 0}, {"invViewCol1", 16}, {"invViewCol2", 32}, {"texelSizeX", 48}, {"texelSizeY", 52}, {"envFallbackIntensity", 56}, {"intensity", 60},
				{"pyramidLodOffset", 64}, {"pyramidMaxLod", 68}, {"skyLuminance", 72}, {"debugNonFinite", 76}, {"iblSlotBase", 80}};
			const std::vector< StageCase > stages{
				{"trace", SSR::traceShaderSource(), trace},
				{"resolve without the table", SSR::resolveShaderSource(false), resolve},
				{"resolve with the table", SSR::resolveShaderSource(true), resolve},
			};

			for ( const auto & stage : stages )
			{
				SCOPED_TRACE(stage.name);

				std::string log;
				const auto words = Tests::compileGLSL(Tests::ShaderStage::Fragment, stage.source, &log);
				ASSERT_TRUE(words.has_value()) << log;
				EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;

				/* The reflection names the members the stage reads; each sits where the effect writes it. */
				const auto blocks = Tests::reflectBlocks(Tests::ShaderStage::Fragment, stage.source, &log);
				const auto push = std::ranges::find_if(blocks, [] (const auto & block) { return block.first.starts_with("Ov") && block.first.ends_with("Push"); });
				ASSERT_NE(push, blocks.end()) << log;
				EXPECT_GE(push->second.offsets.size(), 7U);

				for ( const auto & [member, offset] : push->second.offsets )
				{
					ASSERT_EQ(stage.pushOffsets.count(member), 1U) << member;
					EXPECT_EQ(offset, stage.pushOffsets.at(member)) << member;
				}
			}

			/* Only the fallback reads the bindless cube array. */
			EXPECT_EQ(SSR::resolveShaderSource(false).find("set = 1"), std::string::npos);
			EXPECT_NE(SSR::resolveShaderSource(true).find("layout(set = 1, binding = 3) uniform samplerCube texturesCube[];"), std::string::npos);
		}

		TEST_F(SSRTest, MirrorReflectsTheWallWithTheProductOfFades)
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0));
			/* The visible part of the wall fills about a fifth of the screen's rows. */
			ASSERT_NO_FATAL_FAILURE(this->expectReflections(1000));
		}

		TEST_F(SSRTest, RaysMirroredTowardTheEyeEndNearTheCamera)
		{
			/* The wall is the mirror: its rays come back down to the floor between it and the camera. */
			m_scene.wallMirror = true;
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0));

			const auto image = this->resolve();
			ASSERT_EQ(image.width(), Width);

			const auto expected = this->reflections();
			ASSERT_GT(expected.size(), 300U);

			/* A ray whose depth falls has no plane crossing to refine its hit by: it is taken where the ray is first found
			 * behind the floor, a few texels late at worst, so nearly all are found and nearly all show the right cell. */
			size_t found = 0;
			size_t rightColor = 0;

			for ( const auto & reflection : expected )
			{
				const auto * texel = image.data().data() + (static_cast< size_t >(reflection.y) * Width + reflection.x) * 4;

				if ( texel[3] > 0.001F )
				{
					const glm::dvec3 color = glm::dvec3{texel[0], texel[1], texel[2]} / static_cast< double >(texel[3]);

					++found;
					rightColor += glm::all(glm::lessThanEqual(glm::abs(color - reflection.color), glm::dvec3{3.0 / 255.0})) ? 1 : 0;
				}
			}

			EXPECT_GE(found, expected.size() * 9 / 10);
			EXPECT_GE(rightColor, found * 95 / 100);
		}

		TEST_F(SSRTest, WithoutTheTableAMissReflectsNothingAndIsTracedOnce)
		{
			const bool table = this->renderer().bindlessTextureManager().usable() && this->renderer().bindlessTextureManager().descriptorSet() != nullptr;
			Tests::TraceCapture traces;

			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0));

			const auto image = this->resolve();
			ASSERT_EQ(image.width(), Width);
			/* A second creation (a resize) does not warn again. */
			ASSERT_TRUE(m_effect->resize(Width, Height));

			EXPECT_EQ(m_effect->hasEnvironmentFallback(), table);
			EXPECT_EQ(traces.count(Base::Severity::Warning, SSR::TracerTag, SSR::NoEnvironmentFallbackWarning), table ? 0U : 1U);

			/* With the table a miss falls back to the environment. */
			if ( table )
			{
				return;
			}

			/* Floor pixels whose mirrored ray leaves through the top of the screen, well clear of it. */
			size_t misses = 0;

			for ( uint32_t y = 0; y < Height; ++y )
			{
				for ( uint32_t x = 0; x < Width; ++x )
				{
					const auto mirror = m_scene.mirror(x, y);

					if ( !mirror || (mirror->target && MirrorScene::uvOf(*mirror->target).y > -0.05) )
					{
						continue;
					}

					const auto * texel = image.data().data() + (static_cast< size_t >(y) * Width + x) * 4;

					EXPECT_TRUE(texel[0] == 0.0F && texel[1] == 0.0F && texel[2] == 0.0F && texel[3] == 0.0F) << "at (" << x << ", " << y << ")";
					++misses;
				}
			}

			EXPECT_GT(misses, 1000U);
		}

		TEST_F(SSRTest, RoughSurfacesReflectNothing)
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.9));

			const auto image = this->resolve();
			ASSERT_EQ(image.width(), Width);

			const auto nonZero = std::ranges::count_if(image.data(), [] (float value) { return value != 0.0F; });

			EXPECT_EQ(nonZero, 0);
		}

		TEST_F(SSRTest, NonFiniteReflectionsAreDroppedOrPaintedWithTheDebugView)
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0, true));

			for ( const bool debug : {false, true} )
			{
				SCOPED_TRACE(debug ? "debug view" : "no debug view");
				this->renderer().primaryServices().settings().set< bool >(SSR::DebugNonFiniteKey, debug);
				m_effect.reset();

				const auto image = this->resolve();
				ASSERT_EQ(image.width(), Width);

				size_t infinite = 0;
				size_t finite = 0;

				for ( const auto & reflection : this->reflections() )
				{
					/* A hit of almost no confidence is taken for a miss: no colour is read. */
					if ( reflection.fades * edgeFade(reflection.uv) < 0.02 )
					{
						continue;
					}

					const auto * texel = image.data().data() + (static_cast< size_t >(reflection.y) * Width + reflection.x) * 4;
					const std::array< float, 4 > got{texel[0], texel[1], texel[2], texel[3]};

					if ( reflection.color == CheckerA )
					{
						/* The sharp sample is the first non-finite one: a red marker of confidence 1, or nothing at all. */
						EXPECT_EQ(got, (debug ? std::array{2000.0F, 0.0F, 0.0F, 1.0F} : std::array{0.0F, 0.0F, 0.0F, 0.0F})) << "at (" << reflection.x << ", " << reflection.y << ")";
						++infinite;
					}
					else
					{
						EXPECT_TRUE(std::isfinite(got[0]) && std::isfinite(got[3]) && got[3] <= 1.0F) << "at (" << reflection.x << ", " << reflection.y << ")";
						++finite;
					}
				}

				EXPECT_GT(infinite, 300U);
				EXPECT_GT(finite, 300U);
			}
		}

		TEST_F(SSRTest, SettingsOutsideTheirRangeFallBackWithTheWarning)
		{
			auto & settings = this->renderer().primaryServices().settings();
			settings.set< uint32_t >(SSR::BlurRadiusKey, 17);
			Tests::TraceCapture traces;

			SSR effect{this->renderer()};
			ASSERT_TRUE(effect.create(Width, Height));

			EXPECT_EQ(effect.options().blurRadius, 2U);
			EXPECT_EQ(traces.count(Base::Severity::Warning, "SettingsService", "'Core/Graphics/PostProcessing/Reflections/ScreenSpace/BlurRadius' = 17 is outside [0, 16] ! Using 2."), 1U);

			/* The denoise takes the radius as its third dynamic, and blurs by at least one texel whatever it is. */
			const auto denoise = effect.denoiseContribution(this->frameContext(true));
			EXPECT_EQ(denoise.dynamics, (std::array{0.5F, 0.3F, 2.0F, 0.0F}));
			EXPECT_EQ(denoise.source, &effect.resolveTarget());
			EXPECT_NE(denoise.code.find("max(1, int(ovDyn.ssrDynamics0.z"), std::string::npos);

			this->renderer().device()->waitIdle("SSRTest");
		}

		/** @brief One pass of the reflections' bilateral blur along (dx, dy) on the CPU, each result rounded to a half float as its target stores it. */
		[[nodiscard]]
		Texels
		bilateral (const Texels & source, const std::vector< float > & depth, const FloatImage & normals, int dx, int dy)
		{
			constexpr double DepthSigma{0.5};
			constexpr double NormalSigma{0.3};
			constexpr double BlurRadius{2.0};
			Texels result = source;
			const auto clampedIndex = [&] (int x, int y) {
				return static_cast< size_t >(std::clamp(y, 0, static_cast< int >(Height) - 1)) * Width + static_cast< size_t >(std::clamp(x, 0, static_cast< int >(Width) - 1));
			};
			const auto normal = [&] (size_t index) { return glm::dvec3{normals.data()[index * 4], normals.data()[index * 4 + 1], normals.data()[index * 4 + 2]}; };

			for ( int y = 0; y < static_cast< int >(Height); ++y )
			{
				for ( int x = 0; x < static_cast< int >(Width); ++x )
				{
					const auto centre = clampedIndex(x, y);

					if ( depth[centre] >= 1.0F )
					{
						continue;
					}

					const double alpha = normals.data()[centre * 4 + 3];
					const double roughness = alpha >= 2.0 ? alpha - 2.0 : alpha;
					const double t = std::clamp((roughness - 0.02) / 0.48, 0.0, 1.0);
					const int radius = std::max(1, static_cast< int >(BlurRadius * t * t * (3.0 - 2.0 * t)));
					const double sigma = radius * 0.5;
					glm::dvec4 sum{0.0};
					double weights = 0.0;

					for ( int k = -radius; k <= radius; ++k )
					{
						const auto tap = clampedIndex(x + k * dx, y + k * dy);
						const double dz = static_cast< double >(depth[tap]) - depth[centre];
						const double w = std::exp(-(k * k) / (2.0 * sigma * sigma)) * std::exp(-(dz * dz) / (2.0 * DepthSigma * DepthSigma))
							* std::pow(std::max(glm::dot(normal(centre), normal(tap)), 0.0), 1.0 / NormalSigma);

						sum += source.values[tap] * w;
						weights += w;
					}

					if ( weights > 0.0 )
					{
						result.values[centre] = sum / weights;
					}
				}
			}

			return result.asHalfFloats();
		}

		TEST_F(SSRTest, TheSharedPassesBlurTheReflectionAndBlendItByConfidenceIntensityAndReflectivity)
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0));
			/* Reflectivity 15 in the red byte's high nibble. */
			ASSERT_NO_FATAL_FAILURE(this->setMaterialProperties({0xF0, 0, 0, 0}));

			m_effect = std::make_unique< SSR >(this->renderer());
			ASSERT_TRUE(m_effect->create(Width, Height));

			DenoisePass denoise{this->renderer()};
			CombinePass combine{this->renderer()};
			ASSERT_TRUE(denoise.create(Width, Height));
			ASSERT_TRUE(combine.create(Width, Height));

			auto context = this->frameContext(true);
			context.depth = &m_inputs->depth();
			context.normals = &m_inputs->normals();
			context.albedo = &m_albedo->color();
			context.viewReconstruction = this->viewReconstruction();

			const auto * combined = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
				m_effect->recordPreDenoisePasses(commandBuffer, m_inputs->color(), context);

				const std::array contributions{m_effect->denoiseContribution(context)};
				EXPECT_TRUE(denoise.record(commandBuffer, contributions, context));

				const std::array overlays{m_effect->combineContribution(context)};

				return combine.record(commandBuffer, m_inputs->color(), overlays, context, 0);
			});
			ASSERT_NE(combined, nullptr);
			ASSERT_NE(combined, &m_inputs->color());

			const auto resolved = Texels::fromImage(this->readFloats(m_effect->resolveTarget()));
			const auto blurred = Texels::fromImage(this->readFloats(*m_effect->denoiseContribution(context).targetB));
			const auto composite = Texels::fromImage(this->readFloats(*combined));
			const auto & inputs = m_inputs->values();
			const auto expectedBlur = bilateral(bilateral(resolved, inputs.depth, inputs.normals, 1, 0), inputs.depth, inputs.normals, 0, 1);
			const auto chain = Texels::fromImage(inputs.color);
			double blurError = 0.0;
			double compositeError = 0.0;
			size_t reflecting = 0;

			for ( size_t index = 0; index < blurred.values.size(); ++index )
			{
				blurError = std::max(blurError, glm::length(blurred.values[index] - expectedBlur.values[index]));

				/* What the combine adds: the blurred reflection over its confidence, by confidence × 0.8 × 15 / 15. */
				const auto & data = blurred.values[index];
				glm::dvec4 expected = chain.values[index];

				if ( data.a > 0.001 )
				{
					expected = glm::dvec4{glm::mix(glm::dvec3{expected}, glm::dvec3{data} / std::max(data.a, 0.001), data.a * 0.8), expected.a};
					++reflecting;
				}

				compositeError = std::max(compositeError, glm::length(composite.values[index] - expected));
			}

			EXPECT_GT(reflecting, 1000U);
			EXPECT_LE(blurError, 2e-3);
			EXPECT_LE(compositeError, 2e-3);
		}

		TEST_F(SSRTest, FramesAcrossFrameSlotsAndResizesStayValid)
		{
			ASSERT_NO_FATAL_FAILURE(this->setScene(0.0));

			auto & settings = this->renderer().primaryServices().settings();
			m_effect = std::make_unique< SSR >(this->renderer());
			ASSERT_TRUE(m_effect->create(Width, Height));

			for ( uint32_t frame = 0; frame < 12; ++frame )
			{
				SCOPED_TRACE(::testing::Message{} << "frame " << frame);

				/* Every third frame the pixel doubling flips and the effect is made again at that size. */
				if ( frame % 3 == 2 )
				{
					settings.set< bool >(SSR::PixelDoublingKey, !m_effect->options().pixelDoubling);
					ASSERT_TRUE(m_effect->resize(Width, Height));
					ASSERT_EQ(m_effect->resolveTarget().width(), m_effect->options().pixelDoubling ? Width / 2 : Width);
				}

				const auto image = this->resolve();
				ASSERT_EQ(image.width(), m_effect->resolveTarget().width());

				/* Some floor reflects the wall at either size. */
				EXPECT_GT(std::ranges::count_if(image.data(), [] (float value) { return value > 0.1F; }), 100);

				ASSERT_NO_FATAL_FAILURE(this->nextFrameSlot());
			}
		}
	}
}

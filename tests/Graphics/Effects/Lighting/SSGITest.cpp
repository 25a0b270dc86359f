/*
 * Renders a small synthetic room through the real effect and checks what comes back, mostly
 * against a second evaluation of the same march on the CPU. The fixture ray-casts the room into
 * colour, depth, normal and material images, and keeps a surface and a material value per pixel so
 * that the CPU side and the checks see the same scene as the GPU. Image tests therefore call
 * setScene first, then makeEffect, then record, and only then read a target back. TraceModel works
 * from the uploaded inputs, not from the geometry, so a mismatch points at the march and not at
 * the scene. The remaining tests need no scene: they cover shader compilation, settings and what
 * the effect reports about itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/CombinePass.hpp"
#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/Effects/Lighting/SSGI.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/TraceCapture.hpp"

/*
 * The screen-space indirect diffuse light on lavapipe: a lit red wall beside a white floor, seen by the view of the
 * fixture's view reconstruction, with the noise frozen. The raw trace is compared with a CPU evaluation of the same
 * march over the inputs as uploaded (both projection forms), then what it must show: the floor lit red, less with
 * distance, nothing from a light's face, no NaN through to the denoised result. Without the bindless table the sky term
 * is off with its warning, and the effect does not take the diffuse sky light from the raster.
 */

namespace Ovl::Graphics::Effects::Lighting
{
	namespace
	{
		using Camera::Testing::CameraEffectTest;
		using Camera::Testing::uniformImage;
		using Tests::Offscreen::EffectInputImages;
		using Tests::Offscreen::EffectInputs;
		using Tests::Offscreen::FloatImage;
		using FrameContext = IndirectPostProcessEffect::FrameContext;

		constexpr uint32_t Width{64};
		constexpr uint32_t Height{48};
		constexpr uint32_t TraceWidth{Width / 2};
		constexpr uint32_t TraceHeight{Height / 2};
		// The cast comes first so that the product is computed in size_t; it sizes the per-pixel
		// vectors of setScene.
		constexpr size_t TexelCount{static_cast< size_t >(Width) * Height};

		/* The scene, in view space (the camera at the origin looking down −Z, +Y up). */
		constexpr float FloorHeight{-1.0F};
		constexpr float WallX{1.5F};
		constexpr float BackZ{-9.0F};
		constexpr float BackTop{2.5F};
		// Red stands out 50 to 1 over green and blue, while the other surfaces are grey. The tests
		// rely on this: light with more red than green can only have come from the wall.
		constexpr std::array< float, 4 > WallColour{1.0F, 0.02F, 0.02F, 1.0F};
		constexpr std::array< float, 4 > FloorColour{0.8F, 0.8F, 0.8F, 1.0F};
		constexpr std::array< float, 4 > BackColour{0.05F, 0.05F, 0.05F, 1.0F};

		/** @brief What a pixel of the scene shows. */
		enum class Surface : uint8_t
		{
			Sky,
			Floor,
			Wall,
			Back
		};

		/** @brief The trace's settings the CPU model needs (the effect's defaults). */
		struct TraceSettings
		{
			float maxDistance{8.0F};
			float thickness{0.5F};
			uint32_t sampleCount{8};
			uint32_t stepCount{16};
		};

		/**
		 * @brief The trace of one half-size pixel evaluated on the CPU as the shader does it, in floats: texel reads of
		 * the inputs as uploaded, the matrix reconstruction of the projection, the frozen PCG noise, the rays, the march,
		 * the bisection, the light-face test, the fades, and the NaN and negative guards.
		 */
		class TraceModel final
		{
			public:

				// The inputs and the material values are held by reference, so both must outlive
				// the model; the settings are copied, which lets a caller pass a temporary. The
				// inverse is taken of the matrix already narrowed to floats, not of the double
				// one.
				TraceModel (const glm::dmat4 & projection, const EffectInputImages & inputs, const std::vector< uint8_t > & materialRed, const TraceSettings & settings) noexcept
					: m_projection{projection}, m_inverseProjection{glm::inverse(glm::mat4{projection})}, m_inputs{inputs}, m_materialRed{materialRed}, m_settings{settings}
				{

				}

				// Averages the light of sampleCount rays sent from the surface behind the pixel.
				// It works in a march space whose z is the positive distance ahead of the camera,
				// so view positions and normals have their z flipped on the way in.
				[[nodiscard]]
				glm::vec3
				trace (uint32_t px, uint32_t py) const
				{
					// With the trace at half size, a pixel centre falls on full-size texel 2 * px
					// + 1: px = 3 gives 3.5 / 32 * 64 = 7. traceSurface uses the same mapping and
					// has to change with it.
					const glm::vec2 uv{(static_cast< float >(px) + 0.5F) / TraceWidth, (static_cast< float >(py) + 0.5F) / TraceHeight};
					const auto centreTexel = texelOf(uv);
					const float depth = m_inputs.depth[centreTexel];
					const glm::vec3 n = normalAt(centreTexel);

					// Sky and texels without a normal send no rays. The length test must precede
					// the normalize below, which would turn a zero normal into NaN.
					if ( depth >= 1.0F || glm::dot(n, n) < 0.0001F )
					{
						return glm::vec3{0.0F};
					}

					const auto centre = marchPosition(uv, depth);
					const auto normal = glm::normalize(glm::vec3{n.x, n.y, -n.z});
					const auto noise = rayNoise(px, py);
					// The helper axis must not be parallel to the normal, or the cross product is
					// zero and its normalize gives NaN. The back wall, with a march normal of (0,
					// 0, -1), takes the X axis; the floor, with (0, 1, 0), takes Z.
					const glm::vec3 up = std::abs(normal.z) < 0.999F ? glm::vec3{0.0F, 0.0F, 1.0F} : glm::vec3{1.0F, 0.0F, 0.0F};
					const auto tangent = glm::normalize(glm::cross(up, normal));
					const auto bitangent = glm::cross(normal, tangent);
					// With the defaults a step is 8 / 16 = 0.5 units up to a depth of 10, then
					// grows in proportion: at depth 20 it is 1 unit, and the ray reaches twice as
					// far.
					const float stride = m_settings.maxDistance / static_cast< float >(m_settings.stepCount) * std::max(1.0F, centre.z * 0.1F);
					glm::vec3 sum{0.0F};

					for ( uint32_t i = 0; i < m_settings.sampleCount; ++i )
					{
						// The noise turns the whole ray set by up to one full circle, so
						// neighbouring pixels sample different directions.
						const float angle = static_cast< float >(i) * 2.399963F + noise.x * 6.283185F;
						// Spreads the rays evenly over a unit disc, then lifts them onto the
						// hemisphere, which makes directions near the normal denser in proportion
						// to their cosine. Of 8 rays, the first has radius 0.25 and height 0.97,
						// the last radius 0.97 and height 0.25.
						const float radius = std::sqrt((static_cast< float >(i) + 0.5F) / static_cast< float >(m_settings.sampleCount));
						const glm::vec3 h{std::cos(angle) * radius, std::sin(angle) * radius, std::sqrt(std::max(1.0F - radius * radius, 0.0F))};
						auto direction = tangent * h.x + bitangent * h.y + normal * h.z;

						if ( glm::dot(direction, normal) < 0.0F )
						{
							direction = -direction;
						}

						sum += this->march(centre, direction, stride);
					}

					// A plain mean is enough because the cosine is already in the distribution of
					// the rays; weighting by it here would count it twice.
					glm::vec3 indirect = sum / static_cast< float >(m_settings.sampleCount);

					// One bad channel discards the whole pixel, as when a ray hits a planted NaN.
					// This has to come before the max below, whose comparison with a NaN cannot be
					// relied on to remove it.
					if ( !std::isfinite(indirect.x) || !std::isfinite(indirect.y) || !std::isfinite(indirect.z) )
					{
						return glm::vec3{0.0F};
					}

					return glm::max(indirect, glm::vec3{0.0F});
				}

			private:

				// Nearest texel as a row-major index. The clamp matters at the far border: the
				// march accepts a coordinate of exactly 1, which would scale to column 64 and is
				// brought back to 63.
				[[nodiscard]]
				static size_t
				texelOf (const glm::vec2 & uv) noexcept
				{
					const int x = std::clamp(static_cast< int >(uv.x * static_cast< float >(Width)), 0, static_cast< int >(Width) - 1);
					const int y = std::clamp(static_cast< int >(uv.y * static_cast< float >(Height)), 0, static_cast< int >(Height) - 1);

					return static_cast< size_t >(y) * Width + static_cast< size_t >(x);
				}

				[[nodiscard]]
				glm::vec3
				normalAt (size_t texel) const noexcept
				{
					const auto * values = m_inputs.normals.data().data() + texel * 4;

					return {values[0], values[1], values[2]};
				}

				[[nodiscard]]
				glm::vec3
				colourAt (size_t texel) const noexcept
				{
					const auto * values = m_inputs.color.data().data() + texel * 4;

					return {values[0], values[1], values[2]};
				}

				// Relies on unsigned arithmetic wrapping at 32 bits, as GLSL's uint does. A wider
				// or signed type would give other rays than the shader's.
				[[nodiscard]]
				static uint32_t
				hash (uint32_t v) noexcept
				{
					v = v * 747796405U + 2891336453U;
					const uint32_t s = ((v >> ((v >> 28U) + 4U)) ^ v) * 277803737U;

					return (s >> 22U) ^ s;
				}

				// Hashing the row before adding the column keeps pixels such as (1, 2) and (2, 1)
				// apart, which a plain sum would not. The low and high 16 bits become two values
				// from 0 to 1, both ends included. No frame number enters, so a pixel has the same
				// noise in each frame.
				[[nodiscard]]
				static glm::vec2
				rayNoise (uint32_t px, uint32_t py) noexcept
				{
					const uint32_t h = hash(px + hash(py));

					return glm::vec2{static_cast< float >(h & 0xffffU), static_cast< float >((h >> 16U) & 0xffffU)} / 65535.0F;
				}

				// Takes the depth as stored, in the 0 to 1 range of Vulkan, and remaps only the
				// screen coordinates to -1 to 1. The division by w undoes the perspective.
				[[nodiscard]]
				glm::vec3
				viewPosition (const glm::vec2 & uv, float depth) const noexcept
				{
					const glm::vec4 p = m_inverseProjection * glm::vec4{uv * 2.0F - 1.0F, depth, 1.0F};

					return glm::vec3{p} / p.w;
				}

				[[nodiscard]]
				glm::vec3
				marchPosition (const glm::vec2 & uv, float depth) const noexcept
				{
					const auto p = viewPosition(uv, depth);

					return {p.x, p.y, -p.z};
				}

				// Inverse of marchPosition for the screen coordinates: z is flipped back to view
				// space before projecting.
				[[nodiscard]]
				glm::vec2
				marchUV (const glm::vec3 & position) const noexcept
				{
					const glm::vec4 clip = glm::mat4{m_projection} * glm::vec4{position.x, position.y, -position.z, 1.0F};

					return glm::vec2{clip} / clip.w * 0.5F + 0.5F;
				}

				// Distance ahead of the camera of the surface seen at uv. Reconstructing at the
				// screen centre suffices because, under a perspective projection, view z follows
				// from the stored depth alone.
				[[nodiscard]]
				float
				sceneDepth (const glm::vec2 & uv) const noexcept
				{
					return -viewPosition(glm::vec2{0.5F}, m_inputs.depth[texelOf(uv)]).z;
				}

				[[nodiscard]]
				static float
				smoothstep (float edge0, float edge1, float x) noexcept
				{
					const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0F, 1.0F);

					return t * t * (3.0F - 2.0F * t);
				}

				/** @brief The light one ray brings back. */
				[[nodiscard]]
				glm::vec3
				march (const glm::vec3 & centre, const glm::vec3 & direction, float stride) const
				{
					// The ray starts as if in front of the surface: the -1 lets a first step that
					// is already behind something count as a crossing, with the origin as the near
					// end of the search.
					glm::vec3 previous = centre;
					float previousDiff = -1.0F;

					for ( uint32_t s = 1; s <= m_settings.stepCount; ++s )
					{
						const auto point = centre + direction * stride * static_cast< float >(s);
						const auto uv = marchUV(point);

						// A ray that leaves the screen is given up at once, since there is no
						// depth out there to compare with.
						if ( uv.x < 0.0F || uv.y < 0.0F || uv.x > 1.0F || uv.y > 1.0F )
						{
							return glm::vec3{0.0F};
						}

						const float depth = sceneDepth(uv);
						const float diff = point.z - depth;

						// Only a passage from in front to behind counts. A ray that passed behind
						// a thin object keeps a positive difference and is not tested again until
						// it comes out in front.
						if ( previousDiff < 0.0F && diff > 0.0F )
						{
							glm::vec3 lower = previous;
							glm::vec3 upper = point;

							// Bisection keeps upper behind the surface and moves lower up to it.
							// Eight halvings narrow a 0.5 unit step to about 0.002, and upper is
							// then taken as the hit.
							for ( int k = 0; k < 8; ++k )
							{
								const auto middle = (lower + upper) * 0.5F;

								if ( middle.z - sceneDepth(marchUV(middle)) > 0.0F )
								{
									upper = middle;
								}
								else
								{
									lower = middle;
								}
							}

							const auto hitUV = marchUV(upper);
							// The depth buffer has no back faces, so a surface is assumed to be
							// this thick: 0.5 units up to a depth of 20, then growing, 1 unit at
							// 40. A ray further behind is taken to pass behind the object and
							// marches on.
							const float thick = m_settings.thickness * std::max(1.0F, depth * 0.05F);

							if ( upper.z - sceneDepth(hitUV) < thick )
							{
								const auto texel = texelOf(hitUV);

								// A hit on a light's face ends the ray with nothing; the ray does
								// not go on to what lies behind it.
								if ( (m_materialRed[texel] & 2U) != 0 )
								{
									return glm::vec3{0.0F};
								}

								const float distance = glm::length(upper - centre);
								// Light fades over the outer 5 % of the screen on each side, so
								// that it does not pop as a hit leaves the view: a hit at x =
								// 0.025 counts half.
								const float edges = smoothstep(0.0F, 0.05F, hitUV.x) * smoothstep(0.0F, 0.05F, 1.0F - hitUV.x) * smoothstep(0.0F, 0.05F, hitUV.y)
									* smoothstep(0.0F, 0.05F, 1.0F - hitUV.y);
								// The distance fade runs over the last fifth of the range, from
								// 6.4 to 8 units with the defaults; a hit 7.2 units away counts
								// half.
								const float weight = (1.0F - smoothstep(0.8F * m_settings.maxDistance, m_settings.maxDistance, distance)) * edges;

								return colourAt(texel) * weight;
							}
						}

						// Both must advance together: previous becomes the near end of the
						// bisection when the next step finds a crossing.
						previous = point;
						previousDiff = diff;
					}

					return glm::vec3{0.0F};
				}

				glm::dmat4 m_projection;
				glm::mat4 m_inverseProjection;
				const EffectInputImages & m_inputs;
				const std::vector< uint8_t > & m_materialRed;
				TraceSettings m_settings;
		};

		class SSGITest : public CameraEffectTest
		{
			protected:

				SSGITest () noexcept : CameraEffectTest{Width, Height} { }

				void
				SetUp () override
				{
					// A fatal assertion in the base SetUp only returns from that function, so the
					// failure must be looked up here before the fixture is used.
					CameraEffectTest::SetUp();

					if ( ::testing::Test::HasFatalFailure() )
					{
						return;
					}

					/* The denoiser reads the main target's view: a constant one. */
					this->holdMainView();
					// Zero velocity everywhere: nothing moves between frames.
					m_velocity = this->extraInput(uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 0.0F}));
					ASSERT_NE(m_velocity, nullptr);
				}

				// The effect is dropped before the velocity and material images that its recorded
				// passes were given to read.
				void
				releaseEffects () override
				{
					m_effect.reset();
					m_velocity.reset();
					m_material.reset();
				}

				/** @brief The surface a pixel's centre sees, and where. */
				[[nodiscard]]
				static Surface
				surfaceAt (uint32_t x, uint32_t y, glm::dvec3 & point)
				{
					// The camera sits at the origin, so any depth inside the view gives a point on
					// the same ray; 0.5 is an arbitrary choice. The ray is left unnormalised, as
					// the distances below are multiples of this vector.
					const glm::dvec4 far = glm::inverse(Projection) * glm::dvec4{(x + 0.5) / Width * 2.0 - 1.0, (y + 0.5) / Height * 2.0 - 1.0, 0.5, 1.0};
					const glm::dvec3 ray = glm::dvec3{far} / far.w;
					double nearest = std::numeric_limits< double >::infinity();
					auto surface = Surface::Sky;

					// Keeps the nearest hit ahead of the camera. A plane behind the viewer gives a
					// negative t and a parallel one an infinite t, and neither passes the test: a
					// ray going up has a negative toFloor.
					const auto consider = [&] (double t, Surface candidate, bool inside) {
						if ( t > 0.0 && t < nearest && inside )
						{
							nearest = t;
							surface = candidate;
						}
					};

					const double toFloor = FloorHeight / ray.y;
					const double toWall = WallX / ray.x;
					const double toBack = BackZ / ray.z;

					consider(toFloor, Surface::Floor, true);
					consider(toWall, Surface::Wall, true);
					// The back wall alone is bounded. Rays that pass above its top go on to the
					// side wall or the sky.
					consider(toBack, Surface::Back, ray.y * toBack < BackTop);

					// For Sky the nearest distance is still infinite, so the point is meaningless
					// and the caller must check the surface first.
					point = ray * nearest;

					return surface;
				}

				/** @brief The scene as the inputs: its colour (a NaN planted on the wall when asked), depth and normals, and the material properties (the wall a light's face when asked). */
				void
				setScene (bool wallIsLightFace, bool nanOnWall, uint8_t emissive = 0)
				{
					// The initial values describe the sky: black, no normal, depth 1. Sky pixels
					// are then simply skipped in the loop. The emissive value covers the whole
					// image, sky included.
					auto color = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 1.0F});
					auto normals = uniformImage(Width, Height, {0.0F, 0.0F, 0.0F, 0.0F});
					auto material = uniformImage(Width, Height, {0.0F, 0.0F, static_cast< float >(emissive) / 255.0F, 0.0F});
					std::vector< float > depths(TexelCount, 1.0F);
					// Refilled on each call, so a second scene carries nothing over from the
					// first.
					m_surfaces.assign(TexelCount, Surface::Sky);
					m_materialRed.assign(TexelCount, 0);

					for ( uint32_t y = 0; y < Height; ++y )
					{
						for ( uint32_t x = 0; x < Width; ++x )
						{
							glm::dvec3 point;
							const auto surface = surfaceAt(x, y, point);
							const size_t index = static_cast< size_t >(y) * Width + x;
							m_surfaces[index] = surface;

							if ( surface == Surface::Sky )
							{
								continue;
							}

							depths[index] = depthAt(-point.z);

							switch ( surface )
							{
								case Surface::Floor:
									Camera::Testing::setTexel(color, x, y, FloorColour);
									Camera::Testing::setTexel(normals, x, y, {0.0F, 1.0F, 0.0F, 0.0F});
									break;

								case Surface::Wall:
									// Only rows 0, 3, 6 and so on get the NaN, and only in red, so
									// finite wall rows remain between them to light the floor.
									Camera::Testing::setTexel(color, x, y, nanOnWall && y % 3 == 0 ? std::array< float, 4 >{std::numeric_limits< float >::quiet_NaN(), 0.0F, 0.0F, 1.0F} : WallColour);
									Camera::Testing::setTexel(normals, x, y, {-1.0F, 0.0F, 0.0F, 0.0F});

									if ( wallIsLightFace )
									{
										// The texel is replaced whole, so the emissive value has
										// to be written again. In an 8-bit channel 2 / 255 is
										// stored as the integer 2, the same value m_materialRed
										// gives the CPU model.
										Camera::Testing::setTexel(material, x, y, {2.0F / 255.0F, 0.0F, static_cast< float >(emissive) / 255.0F, 0.0F});
										m_materialRed[index] = 2;
									}
									break;

								default:
									Camera::Testing::setTexel(color, x, y, BackColour);
									Camera::Testing::setTexel(normals, x, y, {0.0F, 0.0F, 1.0F, 0.0F});
									break;
							}
						}
					}

					this->setInputs(EffectInputImages{.color = color, .depth = depths, .normals = normals});
					m_material = this->extraInput(material, VK_FORMAT_R8G8B8A8_UNORM);
					ASSERT_NE(m_material, nullptr);
				}

				/** @brief The effect created at the fixture's size with frozen noise (the other settings their defaults). */
				void
				makeEffect ()
				{
					// Frozen because the CPU model's noise knows no frame number; animated noise
					// would send other rays than the ones it evaluates.
					this->renderer().primaryServices().settings().set< bool >(SSGI::AnimatedNoiseKey, false);
					m_effect = std::make_unique< SSGI >(this->renderer());
					ASSERT_TRUE(m_effect->create(Width, Height));
				}

				/** @brief One frame of the effect over the scene; false with a test failure when it did not run. */
				bool
				record (bool sparse)
				{
					// Returns a bool because gtest's fatal assertions need a void function;
					// callers wrap it in ASSERT_TRUE. The sparse flag selects the projection form
					// under test.
					auto context = this->frameContext(false);
					context.depth = &m_inputs->depth();
					context.normals = &m_inputs->normals();
					context.materialProperties = &m_material->color();
					context.velocity = &m_velocity->color();
					context.viewReconstruction = this->viewReconstruction();
					context.sparseProjection = sparse;

					return this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
						m_effect->recordOverlayPasses(commandBuffer, m_inputs->color(), context);

						return m_effect->traceTarget();
					}) != nullptr;
				}

				/** @brief The CPU trace of every half-size pixel over the inputs as uploaded. */
				[[nodiscard]]
				std::vector< glm::vec3 >
				expectedTrace () const
				{
					// The empty braces select the TraceSettings defaults, which must stay equal to
					// the effect's own. Results are stored row by row, the order fractionWithin
					// indexes them in.
					const TraceModel model{Projection, m_inputs->values(), m_materialRed, {}};
					std::vector< glm::vec3 > trace;

					for ( uint32_t y = 0; y < TraceHeight; ++y )
					{
						for ( uint32_t x = 0; x < TraceWidth; ++x )
						{
							trace.push_back(model.trace(x, y));
						}
					}

					return trace;
				}

				/** @brief A half-size pixel's surface (at the full-size texel its trace reads). */
				[[nodiscard]]
				Surface
				traceSurface (uint32_t x, uint32_t y) const
				{
					return m_surfaces[static_cast< size_t >(2 * y + 1) * Width + 2 * x + 1];
				}

				std::unique_ptr< SSGI > m_effect;
				std::unique_ptr< EffectInputs > m_velocity;
				std::unique_ptr< EffectInputs > m_material;
				std::vector< Surface > m_surfaces;
				std::vector< uint8_t > m_materialRed;
		};

		[[nodiscard]]
		glm::vec3
		pixelOf (const FloatImage & image, uint32_t x, uint32_t y)
		{
			// Uses the image's own width, so it reads half-size traces and full-size frames alike.
			const auto * values = image.data().data() + (static_cast< size_t >(y) * image.width() + x) * 4;

			return {values[0], values[1], values[2]};
		}

		/** @brief The pixels whose every colour channel is within 2 % + 1e-3 of the reference, as a fraction of all. */
		[[nodiscard]]
		double
		fractionWithin (const FloatImage & got, const std::vector< glm::vec3 > & expected)
		{
			size_t within = 0;

			for ( uint32_t y = 0; y < TraceHeight; ++y )
			{
				for ( uint32_t x = 0; x < TraceWidth; ++x )
				{
					const auto value = pixelOf(got, x, y);
					const auto reference = expected[static_cast< size_t >(y) * TraceWidth + x];
					bool close = true;

					for ( glm::length_t channel = 0; channel < 3; ++channel )
					{
						// A NaN in the result fails the comparison and counts as outside. For a
						// reference of 0.5 the margin is 0.01 + 0.001 = 0.011; for 0 the absolute
						// 0.001 remains.
						close = close && std::abs(value[channel] - reference[channel]) <= 0.02F * std::abs(reference[channel]) + 1e-3F;
					}

					within += close ? 1 : 0;
				}
			}

			return static_cast< double >(within) / (static_cast< double >(TraceWidth) * TraceHeight);
		}
	}

	// Needs no fixture, since nothing is drawn: three shader sources in two projection forms, six
	// in total, are compiled and then validated.
	TEST(SSGIShaders, EveryVariantCompilesToValidSPIRV)
	{
		for ( const bool sparse : {false, true} )
		{
			for ( const auto & source : {SSGI::traceShaderSource(false, sparse), SSGI::traceShaderSource(true, sparse), SSGI::skyVisibilityShaderSource(sparse)} )
			{
				std::string log;
				const auto words = Tests::compileGLSL(Tests::ShaderStage::Fragment, source, &log);

				ASSERT_TRUE(words.has_value()) << log;
				EXPECT_TRUE(Tests::validateSPIRV(*words, false, &log)) << log;
			}
		}
	}

	TEST_F(SSGITest, WithoutTheBindlessTableRunsWithoutItsSkyTermAndSaysSo)
	{
		// The expectations below hold only without the table, so the test stops here on a device
		// that has one.
		ASSERT_EQ(this->renderer().bindlessTextureManager().descriptorSetLayout(), nullptr) << "lavapipe offers no bindless table";

		constexpr auto Warning{"The bindless texture table is not available: the screen-space lane runs WITHOUT its sky term, the raster keeps the unoccluded diffuse IBL leg !"};

		for ( const bool skyWanted : {true, false} )
		{
			this->renderer().primaryServices().settings().set< bool >(SSGI::SkyVisibilityEnabledKey, skyWanted);

			// The capture must be alive before the effect is created to count its warning. The
			// warning is due only when the sky term was asked for; the term itself is absent in
			// both cases.
			const Tests::TraceCapture capture;
			SSGI effect{this->renderer()};

			ASSERT_TRUE(effect.create(Width, Height));
			effect.setCreated(true);

			EXPECT_EQ(capture.count(Base::Severity::Warning, "SSGIEffect", Warning), skyWanted ? 1U : 0U);
			EXPECT_FALSE(effect.hasSkyTerm());
			EXPECT_FALSE(effect.providesIndirectDiffuse());
			EXPECT_FALSE(effect.skyVisibilityTarget().isCreated());
			EXPECT_EQ(effect.traceTarget().width(), TraceWidth);
			EXPECT_EQ(effect.traceTarget().height(), TraceHeight);
			// Before any frame is recorded there is no denoised result, so the output is the raw
			// trace; after destroy it is null.
			EXPECT_EQ(effect.outputTexture(), &effect.traceTarget());

			effect.destroy();
			EXPECT_EQ(effect.outputTexture(), nullptr);
		}
	}

	TEST_F(SSGITest, TraceMatchesTheCPUMarchAndLightsTheFloorRed)
	{
		this->setScene(false, false);
		this->makeEffect();

		// Computed once and compared with both projection forms, which must agree on the same
		// light.
		const auto expected = this->expectedTrace();

		for ( const bool sparse : {false, true} )
		{
			ASSERT_TRUE(this->record(sparse));

			const auto got = this->readFloats(m_effect->traceTarget());

			// Of 32 * 24 = 768 pixels at most 15 may differ. A ray grazing a texel or silhouette
			// edge can round to the other side and change its whole pixel.
			EXPECT_GE(fractionWithin(got, expected), 0.98) << (sparse ? "sparse form" : "matrix form");

			/* Over the floor of the lower half: red-dominant light, growing towards the wall on the right. 8 rays a pixel
			 * make a noisy estimate: the checks hold for sums over rows and quarters of the columns. */
			glm::dvec3 total{0.0};
			std::vector< double > columnRed(TraceWidth, 0.0);
			std::vector< uint32_t > columnCount(TraceWidth, 0);

			for ( uint32_t y = TraceHeight / 2 + 2; y < TraceHeight; ++y )
			{
				for ( uint32_t x = 0; x < TraceWidth; ++x )
				{
					if ( this->traceSurface(x, y) == Surface::Floor )
					{
						const auto value = pixelOf(got, x, y);
						total += glm::dvec3{value};
						columnRed[x] += value.r;
						++columnCount[x];
					}
				}
			}

			EXPECT_GT(total.r, 8.0 * total.g);
			// Green and blue are equal in the wall, floor and back colours alike, so the light
			// they send must keep them equal too.
			EXPECT_NEAR(total.g, total.b, 1e-6 + 0.05 * total.g);

			// Divides the summed red by the number of floor pixels, so columns with few of them
			// weigh less. The max avoids dividing by zero where a band holds no floor.
			const auto mean = [&] (uint32_t first, uint32_t last) {
				double red = 0.0;
				uint32_t count = 0;

				for ( uint32_t x = first; x < last; ++x )
				{
					red += columnRed[x];
					count += columnCount[x];
				}

				return red / std::max(1U, count);
			};
			// 32 * 3 / 4 / 4 = 6: four bands of six columns, 0 to 23. The last eight columns are
			// left out of the comparison.
			const uint32_t quarter = TraceWidth * 3 / 4 / 4;

			EXPECT_LT(mean(0, quarter), mean(quarter, 2 * quarter));
			EXPECT_LT(mean(quarter, 2 * quarter), mean(2 * quarter, 3 * quarter));
			EXPECT_LT(mean(2 * quarter, 3 * quarter), mean(3 * quarter, 4 * quarter));
		}
	}

	TEST_F(SSGITest, LightFaceBringsNothingBack)
	{
		this->setScene(true, false);
		this->makeEffect();

		ASSERT_TRUE(this->record(false));

		const auto got = this->readFloats(m_effect->traceTarget());

		// The model sees the marked wall through m_materialRed, so its reference drops the same
		// hits as the shader.
		EXPECT_GE(fractionWithin(got, this->expectedTrace()), 0.98);

		for ( uint32_t y = 0; y < TraceHeight; ++y )
		{
			for ( uint32_t x = 0; x < TraceWidth; ++x )
			{
				/* Only the grey back wall lights anything now. */
				const auto value = pixelOf(got, x, y);
				EXPECT_NEAR(value.r, value.g, 1e-3F) << x << ", " << y;
			}
		}
	}

	TEST_F(SSGITest, PlantedNaNNeverReachesTheCombine)
	{
		/* An emissive fraction of 3/15 everywhere, and an albedo with its diffuse weight. */
		constexpr std::array< float, 4 > Albedo{0.5F, 0.8F, 1.0F, 0.6F};
		constexpr double Kept{1.0 - 3.0 / 15.0};

		// The 3 passed here must stay equal to the 3 in Kept, or the expected weight no longer
		// fits the material image.
		this->setScene(false, true, 3);
		this->makeEffect();

		const auto albedo = this->extraInput(uniformImage(Width, Height, Albedo), VK_FORMAT_R8G8B8A8_UNORM);
		ASSERT_NE(albedo, nullptr);

		// The second frame can draw on the history left by the first, so a NaN that had slipped
		// into it would show there.
		for ( int frame = 0; frame < 2; ++frame )
		{
			ASSERT_TRUE(this->record(false));

			ASSERT_NE(m_effect->outputTexture(), nullptr);
			EXPECT_NE(m_effect->outputTexture(), &m_effect->traceTarget()) << "the denoiser resolves the trace";

			// The cast gives the two pointers one type, which the braced list needs.
			for ( const auto * texture : {static_cast< const Vulkan::TextureInterface * >(&m_effect->traceTarget()), m_effect->outputTexture()} )
			{
				const auto image = this->readFloats(*texture);

				EXPECT_TRUE(std::ranges::all_of(image.data(), [] (float value) { return std::isfinite(value); })) << "frame " << frame;
			}
		}

		// Sets only the inputs the contribution asks for; the checks below confirm that it wants
		// neither depth nor normals.
		auto context = this->frameContext(false);
		context.materialProperties = &m_material->color();
		context.albedo = &albedo->color();

		const auto contribution = m_effect->combineContribution(context);

		EXPECT_STREQ(contribution.name, "ssgi");
		ASSERT_EQ(contribution.textureCount, 1U);
		EXPECT_STREQ(contribution.textures[0].suffix, "Tex");
		EXPECT_EQ(contribution.textures[0].texture, m_effect->outputTexture());
		EXPECT_TRUE(contribution.needsMaterialProperties);
		EXPECT_TRUE(contribution.needsAlbedo);
		EXPECT_FALSE(contribution.needsDepth);
		EXPECT_FALSE(contribution.needsNormals);

		/* The combine adds the denoised light, less its emissive part, times albedo and weight and the intensity 0.8. */
		CombinePass combine{this->renderer()};
		ASSERT_TRUE(combine.create(Width, Height));

		const std::array< IndirectPostProcessEffect::CombineContribution, 1 > contributions{contribution};
		const auto * combined = this->run([&] (const Vulkan::CommandBuffer & commandBuffer) -> const Vulkan::TextureInterface & {
			return combine.record(commandBuffer, m_inputs->color(), contributions, context, 0);
		});

		ASSERT_EQ(combined, &combine.target(0));

		const auto got = this->readFloats(*combined);
		const auto light = Camera::Testing::Texels::fromImage(this->readFloats(*m_effect->outputTexture()));
		const auto & input = m_inputs->values().color;
		// The albedo is stored in 8 bits, so the expected weight uses the rounded values: 0.5
		// becomes 128 / 255 = 0.502, and red's weight is 0.502 * 0.6 * 0.8 * 0.8 = 0.193.
		const glm::dvec3 weight = glm::dvec3{std::round(Albedo[0] * 255.0F), std::round(Albedo[1] * 255.0F), std::round(Albedo[2] * 255.0F)} / 255.0
			* (std::round(Albedo[3] * 255.0F) / 255.0) * Kept * 0.8;
		uint32_t compared = 0;

		for ( uint32_t y = 0; y < Height; ++y )
		{
			for ( uint32_t x = 0; x < Width; ++x )
			{
				const auto chain = pixelOf(input, x, y);
				bool plantedNear = false;

				/* The combine's linear read of the chain colour spreads the planted NaN to its neighbours: those are not the light's. */
				for ( uint32_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, Height - 1); ++ny )
				{
					for ( uint32_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, Width - 1); ++nx )
					{
						plantedNear = plantedNear || !std::isfinite(pixelOf(input, nx, ny).r);
					}
				}

				if ( plantedNear )
				{
					continue;
				}

				const auto value = pixelOf(got, x, y);
				// The light is half size, so it is sampled at the centre of the full-size pixel,
				// not read texel by texel.
				const glm::dvec3 expected = glm::dvec3{chain} + glm::dvec3{light.sample((x + 0.5) / Width, (y + 0.5) / Height)} * weight;

				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					ASSERT_TRUE(std::isfinite(value[channel])) << x << ", " << y;
					EXPECT_NEAR(value[channel], expected[channel], 2e-3 + 2e-3 * expected[channel]) << x << ", " << y << " channel " << channel;
				}

				++compared;
			}
		}

		// Guards against a vacuous pass: more than 1536 of the 3072 pixels must have escaped the
		// NaN exclusion.
		EXPECT_GT(compared, TexelCount / 2);
	}

	TEST_F(SSGITest, ResizingRecreatesEverythingAndRecordsSilently)
	{
		this->setScene(false, false);
		this->makeEffect();

		// Covers odd sizes, where 65 by 47 halves down to 32 by 23, and the 1 by 1 case, where the
		// half size is held at 1. The inputs stay at 64 by 48 throughout.
		for ( const auto & [width, height] : {std::pair{32U, 24U}, std::pair{65U, 47U}, std::pair{1U, 1U}, std::pair{Width, Height}} )
		{
			ASSERT_TRUE(m_effect->resize(width, height));
			EXPECT_EQ(m_effect->traceTarget().width(), std::max(1U, width / 2));
			EXPECT_EQ(m_effect->traceTarget().height(), std::max(1U, height / 2));
			EXPECT_EQ(m_effect->outputTexture(), &m_effect->traceTarget());
			// Has to be checked before the frames below, which make the history valid again.
			EXPECT_FALSE(m_effect->denoiser().isHistoryValid()) << "a resize starts the history again";

			for ( int frame = 0; frame < 3; ++frame )
			{
				// Alternates matrix, sparse, matrix, so both forms are recorded at each size.
				ASSERT_TRUE(this->record(frame % 2 == 1));
			}

			EXPECT_TRUE(m_effect->denoiser().isHistoryValid());
		}
	}

	TEST_F(SSGITest, OutOfRangeCountsFallBackToTheirDefaults)
	{
		auto & settings = this->renderer().primaryServices().settings();

		// The member pointer lets one loop check settings that live in different fields of the
		// parameters.
		struct Case
		{
			const char * key;
			uint32_t value;
			uint32_t SSGI::Parameters::* parameter;
			uint32_t fallback;
		};

		// Values just outside the limits, 0, 65 and 129, must give the default; 64 is kept, which
		// shows that the upper limit of the sample count is inclusive.
		for ( const auto & test : {Case{SSGI::SampleCountKey, 0, &SSGI::Parameters::sampleCount, 8}, Case{SSGI::SampleCountKey, 65, &SSGI::Parameters::sampleCount, 8},
				 Case{SSGI::StepCountKey, 129, &SSGI::Parameters::stepCount, 16}, Case{SSGI::SkyVisibilitySliceCountKey, 0, &SSGI::Parameters::skyVisibilitySliceCount, 3},
				 Case{SSGI::SampleCountKey, 64, &SSGI::Parameters::sampleCount, 64}} )
		{
			settings.set< uint32_t >(test.key, test.value);

			SSGI effect{this->renderer()};
			ASSERT_TRUE(effect.create(Width, Height));
			EXPECT_EQ(effect.parameters().*test.parameter, test.fallback) << test.key << " = " << test.value;

			// Replaces the tested value before the next case, so that one bad setting does not
			// leak into another's effect.
			settings.set< uint32_t >(test.key, test.fallback);
		}

		settings.set< uint32_t >(SSGI::IterationsKey, 9);

		SSGI effect{this->renderer()};
		ASSERT_TRUE(effect.create(Width, Height));
		// Read from the denoiser's configuration, which shows that the corrected count reaches the
		// pass that uses it.
		EXPECT_EQ(effect.denoiser().configuration().atrousIterations, 4U);
	}

	TEST_F(SSGITest, DebugViewReplacesTheCombineOnlyWithTheTemporalChain)
	{
		auto & settings = this->renderer().primaryServices().settings();
		settings.set< uint32_t >(SSGI::DebugViewKey, 2);

		for ( const bool temporal : {true, false} )
		{
			settings.set< bool >(SSGI::TemporalEnabledKey, temporal);

			SSGI effect{this->renderer()};
			ASSERT_TRUE(effect.create(Width, Height));

			const auto contribution = effect.combineContribution(this->frameContext(false));

			EXPECT_STREQ(contribution.name, "ssgi");
			// The debug view shows a moments texture, which exists only with the temporal chain;
			// without it the contribution falls back to its usual texture even though the debug
			// setting is still 2.
			EXPECT_STREQ(contribution.textures[0].suffix, temporal ? "Moments" : "Tex") << temporal;
			EXPECT_EQ(effect.denoiser().hasTemporalChain(), temporal);
		}
	}
}

#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "Graphics/Effects/Camera/CameraEffectTesting.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Support/ImageReadback.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * What the screen-space lighting effects' tests share: a small world of boxes standing on the ground plane y = 0, ray
 * traced on the CPU into the depth and view-space normals a camera sees through the main render target's projection
 * (the one the effects reconstruct with), the material properties made texel by texel, and the frame's
 * view-reconstruction block of that projection. The references are then evaluated on the inputs as uploaded.
 */

namespace Ovl::Graphics::Effects::Lighting::Testing
{
	using Camera::Testing::CameraEffectTest;
	using Tests::Offscreen::EffectInputImages;
	using Tests::Offscreen::EffectInputs;
	using Tests::Offscreen::FloatImage;
	using FrameContext = IndirectPostProcessEffect::FrameContext;

	/** @brief An axis-aligned box, its corners in world metres. */
	struct Box
	{
		glm::dvec3 min;
		glm::dvec3 max;
	};

	/** @brief What a pixel's ray meets: nothing (the sky), the ground, or a box (its index from 1). */
	struct Hit
	{
		int surface{-1};
		glm::dvec3 position{0.0};
		glm::dvec3 normal{0.0};
	};

	/** @brief The ground plane y = 0, out to a distance from the world's origin along x and z, and boxes on it. */
	struct BoxWorld
	{
		std::vector< Box > boxes;
		double groundExtent{std::numeric_limits< double >::infinity()};

		/** @brief The nearest surface along the ray (unit direction) from the origin; the sky when none. */
		[[nodiscard]]
		Hit
		trace (const glm::dvec3 & origin, const glm::dvec3 & direction) const
		{
			Hit nearest;
			double nearestT = std::numeric_limits< double >::infinity();

			if ( direction.y < 0.0 )
			{
				const double t = -origin.y / direction.y;
				const glm::dvec3 ground = origin + direction * t;

				if ( std::abs(ground.x) <= groundExtent && std::abs(ground.z) <= groundExtent )
				{
					nearestT = t;
					nearest = {0, ground, {0.0, 1.0, 0.0}};
				}
			}

			for ( size_t index = 0; index < boxes.size(); ++index )
			{
				const auto & box = boxes[index];
				double enter = -std::numeric_limits< double >::infinity();
				double leave = std::numeric_limits< double >::infinity();
				glm::dvec3 normal{0.0};

				for ( glm::length_t axis = 0; axis < 3; ++axis )
				{
					if ( std::abs(direction[axis]) < 1e-12 )
					{
						if ( origin[axis] < box.min[axis] || origin[axis] > box.max[axis] )
						{
							enter = std::numeric_limits< double >::infinity();
						}

						continue;
					}

					const double a = (box.min[axis] - origin[axis]) / direction[axis];
					const double b = (box.max[axis] - origin[axis]) / direction[axis];

					if ( std::min(a, b) > enter )
					{
						enter = std::min(a, b);
						normal = glm::dvec3{0.0};
						normal[axis] = direction[axis] > 0.0 ? -1.0 : 1.0;
					}

					leave = std::min(leave, std::max(a, b));
				}

				if ( enter <= leave && enter > 0.0 && enter < nearestT )
				{
					nearestT = enter;
					nearest = {static_cast< int >(index) + 1, origin + direction * enter, normal};
				}
			}

			return nearest;
		}
	};

	/** @brief What the camera saw: the depth, the view-space normals (zero for the sky) and each texel's hit. */
	struct TracedView
	{
		std::vector< float > depth;
		FloatImage normals;
		std::vector< Hit > hits;
	};

	/** @brief A column-major float matrix of the engine as a double one. */
	[[nodiscard]]
	inline glm::dmat4
	toGLM (const Base::Math::Matrix< 4, float > & matrix)
	{
		glm::dmat4 converted{0.0};

		for ( glm::length_t column = 0; column < 4; ++column )
		{
			for ( glm::length_t row = 0; row < 4; ++row )
			{
				converted[column][row] = matrix[static_cast< size_t >(column) * 4 + static_cast< size_t >(row)];
			}
		}

		return converted;
	}

	/**
	 * @brief The world seen from the eye, its view rotation (world from view, the view looking down −Z) and the
	 * projection: texel (x, y) holds what the ray through its centre meets, row 0 at v = 0.
	 */
	[[nodiscard]]
	inline TracedView
	traceView (const BoxWorld & world, const glm::dvec3 & eye, const glm::dmat3 & rotation, const glm::dmat4 & projection, uint32_t width, uint32_t height)
	{
		TracedView view{std::vector< float >(static_cast< size_t >(width) * height, 1.0F), FloatImage{width, height, Base::PixelFactory::ChannelMode::RGBA}, {}};
		const auto inverse = glm::inverse(projection);

		view.hits.resize(view.depth.size());

		for ( uint32_t y = 0; y < height; ++y )
		{
			for ( uint32_t x = 0; x < width; ++x )
			{
				const glm::dvec2 ndc{(x + 0.5) / width * 2.0 - 1.0, (y + 0.5) / height * 2.0 - 1.0};
				const glm::dvec4 far = inverse * glm::dvec4{ndc, 0.5, 1.0};
				const glm::dvec3 viewDirection = glm::normalize(glm::dvec3{far} / far.w);
				const auto hit = world.trace(eye, rotation * viewDirection);
				const size_t index = static_cast< size_t >(y) * width + x;

				view.hits[index] = hit;

				if ( hit.surface < 0 )
				{
					continue;
				}

				const glm::dvec3 viewPosition = glm::transpose(rotation) * (hit.position - eye);
				const glm::dvec4 clip = projection * glm::dvec4{viewPosition, 1.0};
				const glm::dvec3 viewNormal = glm::transpose(rotation) * hit.normal;

				view.depth[index] = static_cast< float >(clip.z / clip.w);

				for ( glm::length_t channel = 0; channel < 3; ++channel )
				{
					view.normals.data()[index * 4 + static_cast< size_t >(channel)] = static_cast< float >(viewNormal[channel]);
				}
			}
		}

		return view;
	}

	/** @brief A rotation pitching the view down by that many degrees (world from view). */
	[[nodiscard]]
	inline glm::dmat3
	pitchedDown (double degrees)
	{
		const double angle = glm::radians(degrees);

		return glm::dmat3{1.0, 0.0, 0.0, 0.0, std::cos(angle), -std::sin(angle), 0.0, std::sin(angle), std::cos(angle)};
	}

	/** @brief The fraction of the values within the tolerance of their references. */
	[[nodiscard]]
	inline double
	fractionWithin (const std::vector< double > & values, const std::vector< double > & references, double tolerance)
	{
		size_t within = 0;

		for ( size_t index = 0; index < values.size(); ++index )
		{
			within += std::abs(values[index] - references[index]) <= tolerance ? 1U : 0U;
		}

		return values.empty() ? 0.0 : static_cast< double >(within) / static_cast< double >(values.size());
	}

	/**
	 * @brief The lighting effects' fixture: the main render target's view at the origin looking down −Z with a 60°
	 * perspective of the inputs' proportions (published for render state 0), its view-reconstruction block, and the
	 * material properties given texel by texel.
	 */
	class LightingEffectTest : public CameraEffectTest
	{
		protected:

			LightingEffectTest (uint32_t width, uint32_t height) noexcept : CameraEffectTest{width, height} { }

			void
			SetUp () override
			{
				CameraEffectTest::SetUp();

				if ( ::testing::Test::HasFatalFailure() )
				{
					return;
				}

				auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(m_width), static_cast< float >(m_height), 60.0F, 1000.0F);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);

				const auto block = PostProcessor::viewReconstruction(viewMatrices.projectionMatrix(0), viewMatrices.viewMatrix(0, false, 0), viewMatrices.position(0));
				m_viewBlock = std::make_unique< Vulkan::UniformBufferObject >(this->renderer().device(), ViewReconstructionGLSL::UniformBlockBytes, 0, true);
				ASSERT_TRUE(m_viewBlock->createOnHardware());
				ASSERT_TRUE(IndirectPostProcessEffect::updateUniformBufferData(*m_viewBlock, block.block.data(), sizeof(block.block)));
			}

			void
			TearDown () override
			{
				if ( m_device != nullptr )
				{
					m_device->waitIdle("LightingEffectTest");
				}

				m_viewBlock.reset();

				CameraEffectTest::TearDown();
			}

			/** @brief The main render target's projection, as the effects and the view-reconstruction block hold it. */
			[[nodiscard]]
			glm::dmat4
			projection ()
			{
				return toGLM(this->renderer().mainRenderTarget()->viewMatrices().projectionMatrix(0));
			}

			/** @brief The material properties, each texel's four bytes from its index. */
			void
			setMaterialTexels (const std::function< std::array< uint8_t, 4 > (size_t) > & bytes)
			{
				const size_t texels = static_cast< size_t >(m_width) * m_height;
				FloatImage image{m_width, m_height, Base::PixelFactory::ChannelMode::RGBA};

				m_materialBytes.assign(texels, {});

				for ( size_t index = 0; index < texels; ++index )
				{
					m_materialBytes[index] = bytes(index);

					for ( size_t channel = 0; channel < 4; ++channel )
					{
						image.data()[index * 4 + channel] = static_cast< float >(m_materialBytes[index][channel]) / 255.0F;
					}
				}

				m_materialProperties = std::make_unique< EffectInputs >(this->renderer(), EffectInputImages{
					.color = image,
					.colorFormat = VK_FORMAT_R8G8B8A8_UNORM,
					.depth = std::vector< float >(texels, 1.0F),
					.normals = FloatImage{m_width, m_height, Base::PixelFactory::ChannelMode::RGBA}});
				ASSERT_TRUE(m_materialProperties->create(m_pool, m_offscreen->queue()));
			}

			/** @brief A frame context with the inputs, the material properties and the view-reconstruction block, render state 0. */
			[[nodiscard]]
			FrameContext
			lightingContext () const
			{
				auto context = this->frameContext(false);
				context.depth = &m_inputs->depth();
				context.normals = &m_inputs->normals();
				context.viewReconstruction = m_viewBlock.get();
				context.renderStateIndex = 0;

				return context;
			}

			/** @brief A one-channel 8-bit target's bytes, read back in the layout it rests in. */
			[[nodiscard]]
			std::vector< uint8_t >
			readChannel (const Vulkan::TextureInterface & texture)
			{
				return Tests::readImageLevel(m_pool, m_offscreen->queue(), *texture.image(), texture.image()->currentLayout(), 0, 0);
			}

			std::unique_ptr< Vulkan::UniformBufferObject > m_viewBlock;
			std::vector< std::array< uint8_t, 4 > > m_materialBytes;
	};
}

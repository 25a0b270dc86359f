#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "Audio/Manager.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EffectDrawing.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ImageReadback.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/UniformBufferObject.hpp"

/*
 * What the camera effects' tests share: a started renderer with the effect inputs, a camera on a scene entity for the
 * frame context, the material properties as a second RGBA8 input, the frame slot advanced by an empty frame of the
 * renderer, and a small CPU model of what the effects' shaders sample (RGBA images rounded to half floats, bilinear
 * taps with the edges clamped), from which the tests compute their references.
 */

namespace Ovl::Graphics::Effects::Camera::Testing
{
	using Tests::Offscreen::EffectInputImages;
	using Tests::Offscreen::EffectInputs;
	using Tests::Offscreen::FloatImage;
	using FrameContext = IndirectPostProcessEffect::FrameContext;
	using Extent = VkExtent2D;

	/** @brief Sizes as (width, height) pairs, to compare lists of them. */
	template< typename sizes_t >
	[[nodiscard]]
	std::vector< std::pair< uint32_t, uint32_t > >
	sizesOf (const sizes_t & sizes)
	{
		std::vector< std::pair< uint32_t, uint32_t > > pairs;

		for ( const auto & size : sizes )
		{
			pairs.emplace_back(size.width, size.height);
		}

		return pairs;
	}

	/** @brief An RGBA image of the CPU model, row 0 at the top (vUV (0, 0)). */
	struct Texels
	{
		uint32_t width{0};
		uint32_t height{0};
		std::vector< glm::dvec4 > values;

		[[nodiscard]]
		static Texels
		filled (uint32_t width, uint32_t height, const glm::dvec4 & value)
		{
			return {width, height, std::vector< glm::dvec4 >(static_cast< size_t >(width) * height, value)};
		}

		[[nodiscard]]
		static Texels
		fromImage (const FloatImage & image)
		{
			Texels texels = filled(image.width(), image.height(), glm::dvec4{0.0});

			for ( size_t index = 0; index < texels.values.size(); ++index )
			{
				for ( glm::length_t channel = 0; channel < 4; ++channel )
				{
					texels.values[index][channel] = image.data()[index * 4 + static_cast< size_t >(channel)];
				}
			}

			return texels;
		}

		/** @brief The image as the harness compares it. */
		[[nodiscard]]
		FloatImage
		toImage () const
		{
			FloatImage image{width, height, Base::PixelFactory::ChannelMode::RGBA};

			for ( size_t index = 0; index < values.size(); ++index )
			{
				for ( glm::length_t channel = 0; channel < 4; ++channel )
				{
					image.data()[index * 4 + static_cast< size_t >(channel)] = static_cast< float >(values[index][channel]);
				}
			}

			return image;
		}

		[[nodiscard]] glm::dvec4 & at (uint32_t x, uint32_t y) { return values[static_cast< size_t >(y) * width + x]; }
		[[nodiscard]] const glm::dvec4 & at (uint32_t x, uint32_t y) const { return values[static_cast< size_t >(y) * width + x]; }

		/** @brief A bilinear tap at (u, v), the edges clamped: what a linear clamp-to-edge sampler reads at level 0. */
		[[nodiscard]]
		glm::dvec4
		sample (double u, double v) const
		{
			const double x = u * width - 0.5;
			const double y = v * height - 0.5;
			const double x0 = std::floor(x);
			const double y0 = std::floor(y);
			const double fx = x - x0;
			const double fy = y - y0;
			const auto clampX = [this] (double value) { return static_cast< uint32_t >(std::clamp(value, 0.0, static_cast< double >(width - 1))); };
			const auto clampY = [this] (double value) { return static_cast< uint32_t >(std::clamp(value, 0.0, static_cast< double >(height - 1))); };
			const auto left = clampX(x0);
			const auto right = clampX(x0 + 1.0);
			const auto top = clampY(y0);
			const auto bottom = clampY(y0 + 1.0);

			return glm::mix(glm::mix(this->at(left, top), this->at(right, top), fx), glm::mix(this->at(left, bottom), this->at(right, bottom), fx), fy);
		}

		/** @brief Every channel rounded to its nearest half float: what a RGBA16F target stores. */
		[[nodiscard]]
		Texels
		asHalfFloats () const
		{
			Texels rounded = *this;

			for ( auto & value : rounded.values )
			{
				for ( glm::length_t channel = 0; channel < 4; ++channel )
				{
					value[channel] = Tests::halfToFloat(Tests::floatToHalf(static_cast< float >(value[channel])));
				}
			}

			return rounded;
		}
	};

	/** @brief An image of one colour, as the inputs take it. */
	[[nodiscard]]
	inline FloatImage
	uniformImage (uint32_t width, uint32_t height, const std::array< float, 4 > & color)
	{
		FloatImage image{width, height, Base::PixelFactory::ChannelMode::RGBA};

		for ( size_t texel = 0; texel < static_cast< size_t >(width) * height; ++texel )
		{
			std::copy(color.begin(), color.end(), image.data().begin() + static_cast< std::ptrdiff_t >(texel * 4));
		}

		return image;
	}

	/** @brief One texel of an image set to a colour. */
	inline void
	setTexel (FloatImage & image, uint32_t x, uint32_t y, const std::array< float, 4 > & color)
	{
		std::copy(color.begin(), color.end(), image.data().begin() + static_cast< std::ptrdiff_t >((static_cast< size_t >(y) * image.width() + x) * 4));
	}

	/**
	 * @brief The effect fixture: a started renderer (validation on, its small window-less swap chain), the inputs of a
	 * size, a camera at its defaults on an entity of a scene, and the material properties as an RGBA8 texture.
	 * @note A derived fixture releases its effects in releaseEffects(), which runs before anything else is torn down.
	 */
	class CameraEffectTest : public Tests::Offscreen::EffectTest
	{
		protected:

			CameraEffectTest (uint32_t width, uint32_t height) noexcept : EffectTest{width, height}, m_width{width}, m_height{height} { }

			void
			configure (Settings & settings) override
			{
				/* The renderer's own frames only advance the frame slot: the smaller, the faster. */
				settings.set< int >("Core/Video/Window/Width", 32);
				settings.set< int >("Core/Video/Window/Height", 32);
			}

			void
			SetUp () override
			{
				EffectTest::SetUp();

				if ( ::testing::Test::HasFatalFailure() )
				{
					return;
				}

				m_scene = std::make_unique< Scenes::Scene >(this->renderer(), m_audio, "CameraEffects", 100.0F);
				m_entity = std::make_shared< Tests::EntityDouble >(*m_scene, "CameraNode");
				m_camera = std::make_shared< Scenes::Component::Camera >("Camera", *m_entity);
			}

			void
			TearDown () override
			{
				if ( m_device != nullptr )
				{
					m_device->waitIdle("CameraEffectTest");
				}

				this->releaseEffects();
				m_viewReconstruction.reset();
				m_materialProperties.reset();
				m_camera.reset();
				m_entity.reset();
				m_scene.reset();

				EffectTest::TearDown();
			}

			/** @brief Releases the fixture's effects (nothing by default). */
			virtual void releaseEffects () { }

			/** @brief The fixture's scene (no light, no background). */
			[[nodiscard]] Scenes::Scene & scene () const noexcept { return *m_scene; }

			/** @brief The colour as the input (depth far, no normals). */
			void
			setColor (const FloatImage & color)
			{
				const size_t texels = static_cast< size_t >(m_width) * m_height;

				this->setInputs(EffectInputImages{.color = color, .depth = std::vector< float >(texels, 1.0F), .normals = FloatImage{m_width, m_height, Base::PixelFactory::ChannelMode::RGBA}});
			}

			/** @brief The material properties, every texel's blue byte that value (the other channels 0). */
			void
			setMaterialBlue (uint8_t blue)
			{
				this->setMaterialProperties({0, 0, blue, 0});
			}

			/** @brief The material properties, every texel those four bytes. */
			void
			setMaterialProperties (const std::array< uint8_t, 4 > & bytes)
			{
				const auto unit = [&bytes] (size_t channel) { return static_cast< float >(bytes[channel]) / 255.0F; };

				m_materialProperties = this->extraInput(uniformImage(m_width, m_height, {unit(0), unit(1), unit(2), unit(3)}), VK_FORMAT_R8G8B8A8_UNORM);
				ASSERT_NE(m_materialProperties, nullptr);
			}

			/** @brief One more image as an input texture (depth far, no normals): a velocity, a radiance, material properties; null with a test failure when it cannot be made. */
			[[nodiscard]]
			std::unique_ptr< EffectInputs >
			extraInput (const FloatImage & image, VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT)
			{
				const size_t texels = static_cast< size_t >(m_width) * m_height;
				auto input = std::make_unique< EffectInputs >(this->renderer(), EffectInputImages{.color = image, .colorFormat = format,
					.depth = std::vector< float >(texels, 1.0F), .normals = FloatImage{m_width, m_height, Base::PixelFactory::ChannelMode::RGBA}});

				if ( !input->create(m_pool, m_offscreen->queue()) )
				{
					ADD_FAILURE() << "no extra input";

					return nullptr;
				}

				return input;
			}

			/** @brief The main render target's view at the origin (60°, far 1000 m, the fixture's size), published for render state 0 and kept as the previous frame's too: a camera that does not move. */
			void
			holdMainView ()
			{
				auto & viewMatrices = this->renderer().mainRenderTarget()->viewMatrices();
				viewMatrices.updatePerspectiveViewProperties(static_cast< float >(m_width), static_cast< float >(m_height), 60.0F, 1000.0F);
				viewMatrices.updateViewCoordinates(Base::Math::CartesianFrame< float >{}, {0.0F, 0.0F, 0.0F});
				viewMatrices.publishStateForRendering(0);
				viewMatrices.archiveStateAfterRendering(0);
			}

			/**
			 * @brief The frame's view-reconstruction block for a right-handed perspective looking down −Z from the origin
			 * (Vulkan depth, near 0.1 m, far 1000 m), made at the first call; null with a test failure when it cannot be.
			 */
			const Vulkan::UniformBufferObject *
			viewReconstruction ()
			{
				if ( m_viewReconstruction == nullptr )
				{
					auto buffer = std::make_unique< Vulkan::UniformBufferObject >(this->renderer().device(), ViewReconstructionGLSL::UniformBlockBytes, 0, true);
					Base::Math::Matrix< 4, float > projection;
					Base::Math::Matrix< 4, float > view;
					const auto & values = glm::value_ptr(Projection);

					for ( size_t index = 0; index < 16; ++index )
					{
						projection[index] = static_cast< float >(values[index]);
						view[index] = index % 5 == 0 ? 1.0F : 0.0F;
					}

					const auto block = PostProcessor::viewReconstruction(projection, view, Base::Math::Vector< 3, float >{0.0F, 0.0F, 0.0F});

					if ( !buffer->createOnHardware() || !IndirectPostProcessEffect::updateUniformBufferData(*buffer, block.block.data(), sizeof(block.block)) )
					{
						ADD_FAILURE() << "no view-reconstruction block";

						return nullptr;
					}

					m_viewReconstruction = std::move(buffer);
				}

				return m_viewReconstruction.get();
			}

			/** @brief The depth that the projection of viewReconstruction() gives a point at that view depth (metres; infinity: the sky, 1). */
			[[nodiscard]]
			static float
			depthAt (double viewDepth) noexcept
			{
				if ( !std::isfinite(viewDepth) )
				{
					return 1.0F;
				}

				const glm::dvec4 clip = Projection * glm::dvec4{0.0, 0.0, -viewDepth, 1.0};

				return static_cast< float >(clip.z / clip.w);
			}

			/** @brief A frame context of the inputs' size: with or without the camera, the material properties when set. */
			[[nodiscard]]
			FrameContext
			frameContext (bool withCamera, float preExposure = 1.0F) const
			{
				FrameContext context;
				context.camera = withCamera ? m_camera.get() : nullptr;
				context.materialProperties = m_materialProperties != nullptr ? &m_materialProperties->color() : nullptr;
				context.preExposure = preExposure;
				context.frameSize = {static_cast< float >(m_width), static_cast< float >(m_height)};
				context.deltaTime = 1.0F / 60.0F;

				return context;
			}

			/** @brief The recording submitted and waited for; the texture it returned, or null with a test failure. */
			const Vulkan::TextureInterface *
			run (const std::function< const Vulkan::TextureInterface & (const Vulkan::CommandBuffer &) > & record)
			{
				const Vulkan::TextureInterface * drawn = nullptr;

				if ( !Tests::Offscreen::submitAndWait(m_pool, m_offscreen->queue(), [&] (const Vulkan::CommandBuffer & commandBuffer) { drawn = &record(commandBuffer); }) )
				{
					ADD_FAILURE() << "the recording did not run";

					return nullptr;
				}

				return drawn;
			}

			/** @brief A RGBA16F texture read back in the layout it rests in. */
			[[nodiscard]]
			FloatImage
			readFloats (const Vulkan::TextureInterface & texture)
			{
				return Tests::Offscreen::readFloatImage(m_pool, m_offscreen->queue(), *texture.image(), texture.image()->currentLayout());
			}

			/** @brief An RGBA8 texture's bytes read back in the layout it rests in, four a texel, row by row. */
			[[nodiscard]]
			std::vector< uint8_t >
			readBytes (const Vulkan::TextureInterface & texture)
			{
				return Tests::readImageLevel(m_pool, m_offscreen->queue(), *texture.image(), texture.image()->currentLayout(), 0, 0);
			}

			/** @brief One empty frame of the renderer, which moves its frame slot on; a test failure when it does not. */
			void
			nextFrameSlot ()
			{
				auto & renderer = this->renderer();
				const auto before = renderer.currentFrameIndex();

				ASSERT_TRUE(renderer.beginFrame());
				renderer.renderFrame(nullptr, nullptr, nullptr);
				ASSERT_EQ(renderer.currentFrameIndex(), (before + 1) % renderer.framesInFlight());
			}

			uint32_t m_width;
			uint32_t m_height;
			Audio::Manager m_audio;
			std::unique_ptr< Scenes::Scene > m_scene;
			std::shared_ptr< Tests::EntityDouble > m_entity;
			std::shared_ptr< Scenes::Component::Camera > m_camera;
			std::unique_ptr< EffectInputs > m_materialProperties;
			std::unique_ptr< Vulkan::UniformBufferObject > m_viewReconstruction;

			/* The projection of viewReconstruction(): Vulkan's depth range and image rows, y flipped; near 0.1 m, far 1000 m. */
			static inline const glm::dmat4 Projection{
				1.5, 0.0, 0.0, 0.0,
				0.0, -2.0, 0.0, 0.0,
				0.0, 0.0, 1000.0 / (0.1 - 1000.0), -1.0,
				0.0, 0.0, 0.1 * 1000.0 / (0.1 - 1000.0), 0.0};
	};
}

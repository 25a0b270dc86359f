#pragma once

/* Indirect post-process effects that draw nothing: a chosen slot, label, requirements and creation result, with the
 * calls the stack makes on them counted. In a chain they hand the chain colour on unchanged. */

#include <cstdint>
#include <memory>

#include "Graphics/PostProcessEffect.hpp"

namespace Ovl::Tests
{
	/** @brief What an effect double answers to the stack's questions. */
	struct EffectAnswers
	{
		bool depth{false};
		bool hdr{false};
		bool normals{false};
		bool materialProperties{false};
		bool albedo{false};
		bool velocity{false};
		bool jitter{false};
		bool rayTracing{false};
		bool lightSet{false};
		bool cloudVolumes{false};
		bool reflections{false};
		bool indirectDiffuse{false};
	};

	/**
	 * @brief An indirect effect of a renderer that makes no GPU object: create() answers createResult, and the double
	 * counts create(), destroy() and resize() with the last size asked. A create() while it still holds what the previous
	 * one made counts as a leak.
	 */
	class EffectDouble final : public Graphics::IndirectPostProcessEffect
	{
		public:

			EffectDouble (Graphics::Renderer & renderer, Graphics::EffectSlot slot, const char * label, const EffectAnswers & given = {}) noexcept
				: IndirectPostProcessEffect{renderer}, answers{given}, m_slot{slot}, m_label{label}
			{
			}

			bool
			create (uint32_t width, uint32_t height) override
			{
				++createCalls;
				lastWidth = width;
				lastHeight = height;

				if ( holding )
				{
					++leakedCreations;
				}

				holding = createResult;

				return createResult;
			}

			void
			destroy () noexcept override
			{
				++destroyCalls;
				holding = false;
			}

			bool
			resize (uint32_t width, uint32_t height) override
			{
				++resizeCalls;

				return IndirectPostProcessEffect::resize(width, height);
			}

			/** @brief Records nothing: the chain colour goes on as it came. */
			const Vulkan::TextureInterface &
			execute (const Vulkan::CommandBuffer & /*commandBuffer*/, const Vulkan::TextureInterface & input, const FrameContext & /*context*/) override
			{
				++executeCalls;

				return input;
			}

			[[nodiscard]] Graphics::EffectSlot slot () const noexcept override { return m_slot; }
			[[nodiscard]] const char * label () const noexcept override { return m_label; }

			[[nodiscard]] bool requiresDepth () const noexcept override { return answers.depth; }
			[[nodiscard]] bool requiresHDR () const noexcept override { return answers.hdr; }
			[[nodiscard]] bool requiresNormals () const noexcept override { return answers.normals; }
			[[nodiscard]] bool requiresMaterialProperties () const noexcept override { return answers.materialProperties; }
			[[nodiscard]] bool requiresAlbedo () const noexcept override { return answers.albedo; }
			[[nodiscard]] bool requiresVelocity () const noexcept override { return answers.velocity; }
			[[nodiscard]] bool requiresJitter () const noexcept override { return answers.jitter; }
			[[nodiscard]] bool requiresRayTracing () const noexcept override { return answers.rayTracing; }
			[[nodiscard]] bool requiresLightSet () const noexcept override { return answers.lightSet; }
			[[nodiscard]] bool requiresCloudVolumes () const noexcept override { return answers.cloudVolumes; }
			[[nodiscard]] bool providesReflections () const noexcept override { return answers.reflections; }
			[[nodiscard]] bool providesIndirectDiffuse () const noexcept override { return answers.indirectDiffuse; }

			/** @brief The answers, changeable between frames. */
			EffectAnswers answers;
			/** @brief What create() answers. */
			bool createResult{true};
			uint32_t createCalls{0};
			uint32_t destroyCalls{0};
			uint32_t resizeCalls{0};
			uint32_t executeCalls{0};
			uint32_t leakedCreations{0};
			uint32_t lastWidth{0};
			uint32_t lastHeight{0};
			/** @brief Whether the double holds what a successful create() made. */
			bool holding{false};

		private:

			Graphics::EffectSlot m_slot;
			const char * m_label;
	};

	/** @brief An effect double held by a shared pointer, as the stack holds its occupants. */
	[[nodiscard]]
	inline std::shared_ptr< EffectDouble >
	makeEffect (Graphics::Renderer & renderer, Graphics::EffectSlot slot, const char * label, const EffectAnswers & answers = {})
	{
		return std::make_shared< EffectDouble >(renderer, slot, label, answers);
	}

	/** @brief An effect double after tone mapping that asks for the whole geometry buffer (depth, normals, material properties, albedo). */
	[[nodiscard]]
	inline std::shared_ptr< EffectDouble >
	geometryBufferPass (Graphics::Renderer & renderer)
	{
		EffectAnswers answers;
		answers.depth = true;
		answers.normals = true;
		answers.materialProperties = true;
		answers.albedo = true;

		return makeEffect(renderer, Graphics::EffectSlot::PostToneMapping, "GeometryBufferPass", answers);
	}
}

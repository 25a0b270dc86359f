/*
 * Folds a list of effect contributions into the chain colour with one generated fullscreen shader.
 * record() turns the list into a key, fetches or builds the variant cached under it, points the
 * current frame's descriptor set at the textures, uploads the dynamics and draws. The generated
 * source, the sampler count and the texture binding walk the list separately and must agree on one
 * numbering: chain colour at 0, context samplers asked for, contribution textures, then the
 * uniform block. When a step fails, record() hands back its input, so the caller must go on with
 * the returned texture.
 */
#include "CombinePass.hpp"

#include <algorithm>

#include "Graphics/MarchDitherGLSL.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedPassSupport.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Contributions = std::span< const IndirectPostProcessEffect::CombineContribution >;

		/** @brief A context sampler of the combine program: its GLSL name, the need that asks for it and where the frame context holds it. */
		struct ContextSampler
		{
			const char * name;
			bool IndirectPostProcessEffect::CombineContribution::* need;
			// May be null in a frame context; bindTextures() then refuses the draw if a
			// contribution needs it.
			const Vulkan::TextureInterface * IndirectPostProcessEffect::FrameContext::* texture;
		};

		/* In binding order, after the chain colour. */
		constexpr std::array< ContextSampler, 4 > ContextSamplers{{
			{"ovDepth", &IndirectPostProcessEffect::CombineContribution::needsDepth, &IndirectPostProcessEffect::FrameContext::depth},
			{"ovNormals", &IndirectPostProcessEffect::CombineContribution::needsNormals, &IndirectPostProcessEffect::FrameContext::normals},
			{"ovMaterialProps", &IndirectPostProcessEffect::CombineContribution::needsMaterialProperties, &IndirectPostProcessEffect::FrameContext::materialProperties},
			{"ovAlbedo", &IndirectPostProcessEffect::CombineContribution::needsAlbedo, &IndirectPostProcessEffect::FrameContext::albedo}
		}};

		/** @brief Whether any contribution asks for that context sampler. */
		[[nodiscard]]
		bool
		anyNeeds (Contributions contributions, const ContextSampler & sampler) noexcept
		{
			// One request is enough: the sampler is declared once and shared by the whole program,
			// whichever contribution asked.
			return std::ranges::any_of(contributions, [&sampler] (const auto & contribution) { return contribution.*sampler.need; });
		}

		/** @brief The textures a contribution uses (its count capped to the four it can hold). */
		[[nodiscard]]
		std::span< const IndirectPostProcessEffect::ContributionTexture >
		usedTextures (const IndirectPostProcessEffect::CombineContribution & contribution) noexcept
		{
			// The span views the contribution's own array, so it must not outlive that
			// contribution.
			return std::span{contribution.textures}.first(std::min< size_t >(contribution.textureCount, contribution.textures.size()));
		}

		/** @brief The chain colour, the context samplers asked for and every contribution texture. */
		[[nodiscard]]
		uint32_t
		samplerCount (Contributions contributions) noexcept
		{
			// Example: two contributions that both need depth, with one and two textures, give 1 +
			// 1 + 3 = 5. The samplers take bindings 0 to 4 and the dynamics block binding 5.
			auto count = static_cast< uint32_t >(1 + std::ranges::count_if(ContextSamplers, [contributions] (const auto & sampler) { return anyNeeds(contributions, sampler); }));

			for ( const auto & contribution : contributions )
			{
				count += static_cast< uint32_t >(usedTextures(contribution).size());
			}

			return count;
		}
	}

	CombinePass::CombinePass (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	CombinePass::~CombinePass ()
	{
		this->destroy();
	}

	bool
	CombinePass::create (uint32_t width, uint32_t height)
	{
		// If the second target fails, the first stays allocated until destroy().
		for ( uint32_t index = 0; index < m_targets.size(); ++index )
		{
			if ( !m_targets[index].create(this->renderer(), width, height, TargetFormat, "CombineGroup" + std::to_string(index), VK_IMAGE_USAGE_TRANSFER_SRC_BIT) )
			{
				TraceError{TracerTag} << "Failed to create the combine target #" << index << " !";

				return false;
			}
		}

		return true;
	}

	void
	CombinePass::destroy () noexcept
	{
		m_variants.clear();

		for ( auto & target : m_targets )
		{
			target.destroy();
		}
	}

	// Lists with equal keys share one variant, so whatever changes the generated source or the
	// bindings has to go into the key. Order counts too: the same contributions swapped make
	// another key. Dynamics values are left out because they are uploaded at each draw.
	const Base::ExactKey &
	CombinePass::buildLookupKey (Contributions contributions)
	{
		m_lookupKey.clear();
		m_lookupKey.appendText("CombinePass");
		m_lookupKey.appendNumber(contributions.size());

		for ( const auto & contribution : contributions )
		{
			const auto textures = usedTextures(contribution);

			m_lookupKey.appendText(SharedPass::identifier(contribution.name));
			// Writing the count before the suffixes keeps the end of one contribution's textures
			// distinct from what follows it.
			m_lookupKey.appendNumber(textures.size());

			/* The texture objects are bound at each frame: only their names shape the program. */
			for ( const auto & texture : textures )
			{
				m_lookupKey.appendText(SharedPass::identifier(texture.suffix));
			}

			for ( const auto & sampler : ContextSamplers )
			{
				m_lookupKey.appendNumber(contribution.*sampler.need ? 1 : 0);
			}

			m_lookupKey.appendText(contribution.code);
		}

		return m_lookupKey;
	}

	// The bindings are numbered by a running counter, in the same order as bindTextures() writes
	// them. Changing one loop without the other would make the shader sample the wrong textures.
	std::string
	CombinePass::buildFragmentShaderSource (Contributions contributions)
	{
		std::string source{
			"#version 450\n"
			"\n"
			"layout(location = 0) in vec2 vUV;\n"
			"layout(location = 0) out vec4 outColor;\n"
			"\n"
			"layout(set = 0, binding = 0) uniform sampler2D ovChainColor;\n"
		};

		uint32_t binding = 1;

		for ( const auto & sampler : ContextSamplers )
		{
			if ( anyNeeds(contributions, sampler) )
			{
				source += SharedPass::samplerDeclaration(binding++, sampler.name, {});
			}
		}

		for ( const auto & contribution : contributions )
		{
			for ( const auto & texture : usedTextures(contribution) )
			{
				source += SharedPass::samplerDeclaration(binding++, SharedPass::identifier(contribution.name), SharedPass::identifier(texture.suffix));
			}
		}

		// GLSL does not allow a uniform block without members, so an empty list declares none.
		if ( !contributions.empty() )
		{
			source += "\nlayout(set = 0, binding = " + std::to_string(binding) + ") uniform CombineDynamics\n{\n";

			for ( const auto & contribution : contributions )
			{
				// The identifier prefixes the block members, so two contributions of one list must
				// not share it: the duplicate member names would not compile.
				const std::string name{SharedPass::identifier(contribution.name)};

				source += "\tvec4 " + name + "Dynamics0;\n";
				source += "\tvec4 " + name + "Dynamics1;\n";
			}

			source += "} ovDyn;\n";
		}

		source +=
			"\n"
			"layout(push_constant) uniform PushConstants\n"
			"{\n"
			"\tfloat frameWidth;\n"
			"\tfloat frameHeight;\n"
			"\tfloat time;\n"
			"\tfloat deltaTime;\n"
			"};\n"
			"\n";
		/* The contributions' static per-pixel dither (the glossy gathers rotate their taps by it). */
		source += MarchDitherGLSL;
		source +=
			"void main ()\n"
			"{\n"
			"\tvec4 ov_Color = texture(ovChainColor, vUV);\n";

		for ( const auto & contribution : contributions )
		{
			// The blocks run in list order inside main, so a later contribution works on the
			// ov_Color left by the earlier ones.
			source += SharedPass::codeBlock(contribution.name, contribution.code, {});
		}

		source +=
			"\n"
			"\toutColor = ov_Color;\n"
			"}\n";

		return source;
	}

	// The returned pointer stays valid while other variants are added, since unordered_map does
	// not move its elements; destroy() ends it.
	const CombinePass::Variant *
	CombinePass::getOrCreateVariant (const Base::ExactKey & key, Contributions contributions)
	{
		if ( const auto found = m_variants.find(key); found != m_variants.end() )
		{
			return found->second.pipeline != nullptr ? &found->second : nullptr;
		}

		/* Cached before it is built: a variant that fails stays without a pipeline and is not tried again. */
		auto & variant = m_variants[key];
		variant.samplerCount = samplerCount(contributions);

		const auto shaderName = SharedPass::programName("CombineFS", contributions);
		// The sampler count doubles as the binding of the single uniform buffer, which follows the
		// last sampler.
		const auto setLayout = this->getInputLayout(variant.samplerCount, 1);

		if ( setLayout == nullptr || !this->createPipeline(variant, setLayout, contributions, shaderName) || !this->createPerFrameResources(variant, setLayout, contributions, shaderName) )
		{
			// The pipeline may already exist when the per-frame resources fail. Dropping it marks
			// the entry as failed, as the lookup above tests nothing else.
			variant.pipeline.reset();

			return nullptr;
		}

		return &variant;
	}

	bool
	CombinePass::createPipeline (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, Contributions contributions, const std::string & shaderName)
	{
		const auto stages = SharedPass::compileFullscreenStages(*this, shaderName, buildFragmentShaderSource(contributions));

		if ( !stages )
		{
			TraceError{TracerTag} << "Failed to compile the combine shader '" << shaderName << "' !";

			return false;
		}

		variant.pipelineLayout = SharedPass::pipelineLayout(this->renderer(), setLayout);

		if ( variant.pipelineLayout == nullptr )
		{
			return false;
		}

		// Built against target 0 but used for both: the two are created with the same size, format
		// and usage. Target 0 must therefore exist before a variant is built.
		variant.pipeline = this->createFullscreenPipeline(TracerTag, shaderName, stages->vertex, stages->fragment, variant.pipelineLayout, m_targets[0]);

		return variant.pipeline != nullptr;
	}

	bool
	CombinePass::createPerFrameResources (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, Contributions contributions, const std::string & shaderName) const
	{
		variant.descriptorSets = this->createPerFrameDescriptorSets(setLayout, TracerTag, shaderName + "DescSet");
		// 32 bytes per contribution, so three contributions take 96, the same size
		// uploadDynamics() writes.
		variant.dynamicsBuffers = this->createPerFrameUniformBuffers(DynamicsBytesPerContribution * contributions.size(), TracerTag, shaderName + "Dynamics");

		if ( variant.descriptorSets.empty() || variant.dynamicsBuffers.empty() )
		{
			return false;
		}

		if ( !SharedPass::bindPerFrameBuffers(variant.descriptorSets, variant.dynamicsBuffers, variant.samplerCount) )
		{
			TraceError{TracerTag} << "Failed to bind the combine dynamics UBO !";

			return false;
		}

		return true;
	}

	const Vulkan::TextureInterface &
	CombinePass::record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::TextureInterface & input, Contributions contributions, const FrameContext & context, uint32_t outputIndex)
	{
		if ( contributions.empty() || !m_targets[0].isCreated() )
		{
			return input;
		}

		const auto * variant = this->getOrCreateVariant(this->buildLookupKey(contributions), contributions);
		const auto frame = this->renderer().currentFrameIndex();

		// The frame index selects both the set and the buffer, so this frame's writes leave those
		// of the other frames alone.
		if ( variant == nullptr || frame >= variant->descriptorSets.size() )
		{
			return input;
		}

		const auto & set = *variant->descriptorSets[frame];

		// Both steps come before any command is recorded, so a failure leaves the command buffer
		// as it was.
		if ( !bindTextures(set, input, contributions, context) || !this->uploadDynamics(*variant->dynamicsBuffers[frame], contributions) )
		{
			return input;
		}

		// Indices 0, 1, 2 give targets 0, 1, 0. A caller chaining passes must alternate the index,
		// because a target cannot be sampled as input while it is drawn into.
		const auto & output = m_targets[outputIndex & 1U];
		// Same order as the shader's push constant block: width, height, time, delta time, 16
		// bytes in all.
		const std::array< float, 4 > pushConstants{context.frameSize[0], context.frameSize[1], context.time, context.deltaTime};

		recordFullscreenPass(commandBuffer, output, *variant->pipeline, *variant->pipelineLayout, set, pushConstants.data(), sizeof(pushConstants));

		return output;
	}

	bool
	CombinePass::bindTextures (const Vulkan::DescriptorSet & set, const Vulkan::TextureInterface & input, Contributions contributions, const FrameContext & context)
	{
		if ( !set.writeCombinedImageSampler(0, input) )
		{
			return false;
		}

		uint32_t binding = 1;

		for ( const auto & sampler : ContextSamplers )
		{
			// A skipped sampler takes no binding number, exactly as in the generated source; the
			// next one moves up.
			if ( !anyNeeds(contributions, sampler) )
			{
				continue;
			}

			const auto * texture = context.*sampler.texture;

			if ( texture == nullptr )
			{
				TraceError{TracerTag} << "A combine contribution requires the missing context sampler '" << sampler.name << "' !";

				return false;
			}

			if ( !set.writeCombinedImageSampler(binding++, *texture) )
			{
				return false;
			}
		}

		for ( const auto & contribution : contributions )
		{
			for ( const auto & texture : usedTextures(contribution) )
			{
				if ( texture.texture == nullptr )
				{
					TraceError{TracerTag} << "A combine contribution ('" << SharedPass::messageName(contribution.name) << "') provided a null texture !";

					return false;
				}

				if ( !set.writeCombinedImageSampler(binding++, *texture.texture) )
				{
					return false;
				}
			}
		}

		return true;
	}

	bool
	CombinePass::uploadDynamics (const Vulkan::UniformBufferObject & buffer, Contributions contributions)
	{
		// Eight floats are two vec4. Zeroing them first makes vectors a contribution does not
		// supply read as zero, not as values from the previous upload.
		m_dynamics.assign(contributions.size() * 8, 0.0F);

		for ( size_t index = 0; index < contributions.size(); ++index )
		{
			const auto & contribution = contributions[index];
			const auto used = std::min< size_t >(contribution.dynamicsCount, contribution.dynamics.size());

			for ( size_t vector = 0; vector < used; ++vector )
			{
				// Example: vector 1 of contribution 1 starts at float 1 * 8 + 1 * 4 = 12, byte 48,
				// where the block holds that contribution's Dynamics1.
				std::ranges::copy(contribution.dynamics[vector], m_dynamics.begin() + static_cast< std::ptrdiff_t >(index * 8 + vector * 4));
			}
		}

		if ( !updateUniformBufferData(buffer, m_dynamics.data(), m_dynamics.size() * sizeof(float)) )
		{
			TraceError{TracerTag} << "Failed to upload the combine dynamics !";

			return false;
		}

		return true;
	}
}

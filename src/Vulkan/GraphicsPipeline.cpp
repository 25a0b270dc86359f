/*
 * Collects the shader stages and fixed-function states of one graphics pipeline, creates the
 * Vulkan object from them and derives a binary key from the same data. The configure methods copy
 * their input into members and point m_createInfo at the copies, so the members must stay in place
 * as long as m_createInfo is used. finalize() comes after them: it checks that the needed parts
 * are present or dynamic, supplies default blending, stores layout and render pass, and calls
 * createOnHardware(). getKey() reads the same members, leaving out several values that a dynamic
 * state overrides, so a change to what is stored has to be matched in the key.
 */
#include "GraphicsPipeline.hpp"

#include <cstring>

#include "Device.hpp"
#include "Framebuffer.hpp"
#include "PipelineCreation.hpp"
#include "PipelineLayout.hpp"
#include "RenderPass.hpp"
#include "ShaderModule.hpp"
#include "Tracer.hpp"

namespace Ovl::Vulkan
{
	namespace
	{
		/** @brief Appends values to a pipeline key, each as a 64-bit little-endian integer. */
		class KeyWriter final
		{
			public:

				// The writer holds a reference and only appends, so the string must outlive it and
				// may already have content.
				explicit KeyWriter (std::string & key) noexcept : m_key{key} { }

				// Each number takes exactly 8 bytes, so no separators are needed. Shifting instead
				// of copying memory gives the same bytes on any host: 0x0102 is stored as 02 01
				// followed by six zero bytes.
				void
				value (uint64_t number)
				{
					char bytes[8];

					for ( size_t index = 0; index < 8; ++index )
					{
						bytes[index] = static_cast< char >((number >> (index * 8)) & 0xFFU);
					}

					m_key.append(bytes, 8);
				}

				// The bit pattern is written rather than a rounded or printed number: 1.0F becomes
				// 0x3F800000. Two floats that differ in the last bit give different keys, and so
				// do 0.0F and -0.0F although they compare equal.
				void
				value (float number)
				{
					uint32_t bits = 0;
					std::memcpy(&bits, &number, sizeof(bits));

					this->value(static_cast< uint64_t >(bits));
				}

				// Accepts pointer handles only; integers go through value(). The key therefore
				// holds addresses: it has meaning only within this process and while the objects
				// live, because the value of a destroyed handle can be given out again.
				template< typename handle_t >
				requires (std::is_pointer_v< handle_t >)
				void
				handle (handle_t handle)
				{
					this->value(static_cast< uint64_t >(reinterpret_cast< uintptr_t >(handle)));
				}

				/** @brief A text as its length, then one value per character. */
				void
				text (std::string_view text)
				{
					// The length in front keeps neighbouring texts apart: "ab" then "c" is written
					// as 2, a, b, 1, c, while "a" then "bc" is 1, a, 2, b, c.
					this->value(static_cast< uint64_t >(text.size()));

					for ( const auto character : text )
					{
						// Going through unsigned char prevents sign extension where char is
						// signed: 0xE9 stays 0xE9 instead of turning into 0xFFFFFFFFFFFFFFE9.
						this->value(static_cast< uint64_t >(static_cast< unsigned char >(character)));
					}
				}

				/** @brief Whether an optional part follows; every optional part starts with this marker. */
				bool
				presence (bool present)
				{
					// The flag is returned so that a caller can write the marker and decide on the
					// part in one if condition, which keeps the two from disagreeing.
					this->value(present ? uint64_t{1} : uint64_t{0});

					return present;
				}

			private:

				std::string & m_key;
		};

		// A value that is set while recording commands does not belong to the pipeline, so two
		// pipelines that differ only there get the same key. The omitted fields leave no marker
		// here; the list of dynamic states at the end of the key tells the shorter form from the
		// full one.
		void
		writeStencil (KeyWriter & writer, const VkStencilOpState & state, bool dynamicOps, bool dynamicCompareMask, bool dynamicWriteMask, bool dynamicReference)
		{
			if ( !dynamicOps )
			{
				writer.value(static_cast< uint64_t >(state.failOp));
				writer.value(static_cast< uint64_t >(state.passOp));
				writer.value(static_cast< uint64_t >(state.depthFailOp));
				writer.value(static_cast< uint64_t >(state.compareOp));
			}

			if ( !dynamicCompareMask )
			{
				writer.value(static_cast< uint64_t >(state.compareMask));
			}

			if ( !dynamicWriteMask )
			{
				writer.value(static_cast< uint64_t >(state.writeMask));
			}

			if ( !dynamicReference )
			{
				writer.value(static_cast< uint64_t >(state.reference));
			}
		}

		/* The parts of a pipeline key, in key order. */

		template< typename stages_t >
		void
		writeStages (KeyWriter & writer, const stages_t & stages)
		{
			// The count comes first because a stage has a variable length, and the order of the
			// stages is part of the key.
			writer.value(static_cast< uint64_t >(stages.size()));

			for ( const auto & stage : stages )
			{
				writer.value(static_cast< uint64_t >(stage.stage));
				writer.handle(stage.module);
				// A string_view must not be built from a null pointer, so a stage without a name
				// is written as a text of length 0.
				writer.text(stage.pName != nullptr ? stage.pName : "");

				if ( writer.presence(stage.pSpecializationInfo != nullptr) )
				{
					const auto & specialization = *stage.pSpecializationInfo;

					// Both sizes precede the contents, so map entries and data bytes cannot be
					// mistaken for one another. With 2 entries and 8 bytes of data this part holds
					// 2 + 6 + 8 = 16 values, or 128 bytes.
					writer.value(static_cast< uint64_t >(specialization.mapEntryCount));
					writer.value(static_cast< uint64_t >(specialization.dataSize));

					for ( uint32_t index = 0; index < specialization.mapEntryCount; ++index )
					{
						const auto & entry = specialization.pMapEntries[index];

						writer.value(static_cast< uint64_t >(entry.constantID));
						writer.value(static_cast< uint64_t >(entry.offset));
						writer.value(static_cast< uint64_t >(entry.size));
					}

					const auto * bytes = static_cast< const uint8_t * >(specialization.pData);

					// The whole data block is written, including bytes that no map entry refers
					// to; a difference in such a byte also changes the key.
					for ( size_t index = 0; index < specialization.dataSize; ++index )
					{
						writer.value(static_cast< uint64_t >(bytes[index]));
					}
				}
			}
		}

		// Both counts are written before the lists, which fixes where bindings end and attributes
		// begin. Descriptions are taken in list order, so the same attributes in another order
		// give another key.
		void
		writeVertexInput (KeyWriter & writer, const VkPipelineVertexInputStateCreateInfo & state)
		{
			writer.value(static_cast< uint64_t >(state.vertexBindingDescriptionCount));
			writer.value(static_cast< uint64_t >(state.vertexAttributeDescriptionCount));

			for ( uint32_t index = 0; index < state.vertexBindingDescriptionCount; ++index )
			{
				const auto & binding = state.pVertexBindingDescriptions[index];

				writer.value(static_cast< uint64_t >(binding.binding));
				writer.value(static_cast< uint64_t >(binding.stride));
				writer.value(static_cast< uint64_t >(binding.inputRate));
			}

			for ( uint32_t index = 0; index < state.vertexAttributeDescriptionCount; ++index )
			{
				const auto & attribute = state.pVertexAttributeDescriptions[index];

				writer.value(static_cast< uint64_t >(attribute.location));
				writer.value(static_cast< uint64_t >(attribute.binding));
				writer.value(static_cast< uint64_t >(attribute.format));
				writer.value(static_cast< uint64_t >(attribute.offset));
			}
		}

		/* Viewports and scissors are left out when they are dynamic. */
		template< typename viewports_t, typename scissors_t >
		void
		writeViewports (KeyWriter & writer, const VkPipelineViewportStateCreateInfo & state, const viewports_t & viewports, const scissors_t & scissors, bool dynamicViewports, bool dynamicScissors)
		{
			// The viewport count stays in the key even when the rectangles themselves are dynamic
			// and left out.
			writer.value(static_cast< uint64_t >(state.viewportCount));

			if ( !dynamicViewports )
			{
				// The loop runs over the lists passed in and not over state.pViewports;
				// rewriteViewport() keeps the two the same by pointing the state at those lists.
				for ( const auto & viewport : viewports )
				{
					writer.value(viewport.x);
					writer.value(viewport.y);
					writer.value(viewport.width);
					writer.value(viewport.height);
					writer.value(viewport.minDepth);
					writer.value(viewport.maxDepth);
				}
			}

			writer.value(static_cast< uint64_t >(state.scissorCount));

			if ( !dynamicScissors )
			{
				for ( const auto & scissor : scissors )
				{
					// Offsets are signed, so they pass through uint32_t before widening: -1 is
					// written as 0x00000000FFFFFFFF.
					writer.value(static_cast< uint64_t >(static_cast< uint32_t >(scissor.offset.x)));
					writer.value(static_cast< uint64_t >(static_cast< uint32_t >(scissor.offset.y)));
					writer.value(static_cast< uint64_t >(scissor.extent.width));
					writer.value(static_cast< uint64_t >(scissor.extent.height));
				}
			}
		}

		void
		writeRasterization (KeyWriter & writer, const VkPipelineRasterizationStateCreateInfo & state)
		{
			writer.value(static_cast< uint64_t >(state.depthClampEnable));
			writer.value(static_cast< uint64_t >(state.rasterizerDiscardEnable));
			writer.value(static_cast< uint64_t >(state.polygonMode));
			writer.value(static_cast< uint64_t >(state.cullMode));
			writer.value(static_cast< uint64_t >(state.frontFace));
			writer.value(static_cast< uint64_t >(state.depthBiasEnable));

			// With the bias off its factors have no effect, so leftover values are kept out of the
			// key. No extra marker is needed, as depthBiasEnable has just been written.
			if ( state.depthBiasEnable == VK_TRUE )
			{
				writer.value(state.depthBiasConstantFactor);
				writer.value(state.depthBiasClamp);
				writer.value(state.depthBiasSlopeFactor);
			}

			writer.value(state.lineWidth);
		}

		void
		writeMultisample (KeyWriter & writer, const VkPipelineMultisampleStateCreateInfo & state)
		{
			writer.value(static_cast< uint64_t >(state.rasterizationSamples));
			writer.value(static_cast< uint64_t >(state.sampleShadingEnable));
			writer.value(state.minSampleShading);
			writer.value(static_cast< uint64_t >(state.alphaToCoverageEnable));
			writer.value(static_cast< uint64_t >(state.alphaToOneEnable));

			if ( writer.presence(state.pSampleMask != nullptr) )
			{
				// The sample mask has one 32-bit word for each 32 samples, rounded up, and the
				// sample flag has the same number as the sample count: 4 samples give 35 / 32 = 1
				// word, 64 give 95 / 32 = 2.
				const auto words = (static_cast< uint32_t >(state.rasterizationSamples) + 31U) / 32U;

				for ( uint32_t index = 0; index < words; ++index )
				{
					writer.value(static_cast< uint64_t >(state.pSampleMask[index]));
				}
			}
		}

		/* Stencil parts and depth bounds are left out when they are dynamic. */
		void
		writeDepthStencil (KeyWriter & writer, const VkPipelineDepthStencilStateCreateInfo & state, bool dynamicOps, bool dynamicCompareMask, bool dynamicWriteMask, bool dynamicReference, bool dynamicBounds)
		{
			// The stencil fields are written even when the stencil test is off, unless they are
			// dynamic. States that differ only in unused stencil values therefore get different
			// keys.
			writer.value(static_cast< uint64_t >(state.depthTestEnable));
			writer.value(static_cast< uint64_t >(state.depthWriteEnable));
			writer.value(static_cast< uint64_t >(state.depthCompareOp));
			writer.value(static_cast< uint64_t >(state.depthBoundsTestEnable));
			writer.value(static_cast< uint64_t >(state.stencilTestEnable));

			writeStencil(writer, state.front, dynamicOps, dynamicCompareMask, dynamicWriteMask, dynamicReference);
			writeStencil(writer, state.back, dynamicOps, dynamicCompareMask, dynamicWriteMask, dynamicReference);

			if ( !dynamicBounds )
			{
				writer.value(state.minDepthBounds);
				writer.value(state.maxDepthBounds);
			}
		}

		/* Blend constants are left out when they are dynamic. */
		void
		writeColorBlend (KeyWriter & writer, const VkPipelineColorBlendStateCreateInfo & state, bool dynamicConstants)
		{
			writer.value(static_cast< uint64_t >(state.logicOpEnable));
			writer.value(static_cast< uint64_t >(state.logicOp));
			writer.value(static_cast< uint64_t >(state.attachmentCount));

			// The attachments are read through the state's own pointer, so attachmentCount and
			// pAttachments have to be updated together whenever the attachment list changes.
			for ( uint32_t index = 0; index < state.attachmentCount; ++index )
			{
				const auto & attachment = state.pAttachments[index];

				writer.value(static_cast< uint64_t >(attachment.blendEnable));
				writer.value(static_cast< uint64_t >(attachment.srcColorBlendFactor));
				writer.value(static_cast< uint64_t >(attachment.dstColorBlendFactor));
				writer.value(static_cast< uint64_t >(attachment.colorBlendOp));
				writer.value(static_cast< uint64_t >(attachment.srcAlphaBlendFactor));
				writer.value(static_cast< uint64_t >(attachment.dstAlphaBlendFactor));
				writer.value(static_cast< uint64_t >(attachment.alphaBlendOp));
				writer.value(static_cast< uint64_t >(attachment.colorWriteMask));
			}

			if ( !dynamicConstants )
			{
				for ( const auto constant : state.blendConstants )
				{
					writer.value(constant);
				}
			}
		}
	}

	GraphicsPipeline::GraphicsPipeline (std::shared_ptr< Device > device, std::string name) noexcept
		: AbstractDeviceDependentObject{std::move(device)}, m_name{std::move(name)}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
		// The pipeline is built for the first subpass, which is also the one whose colour
		// attachments finalize() counts.
		m_createInfo.subpass = 0;
		// A null handle and index -1 mean that no base pipeline is given.
		m_createInfo.basePipelineHandle = VK_NULL_HANDLE;
		m_createInfo.basePipelineIndex = -1;
	}

	// Vulkan requires that no submitted command buffer still uses the pipeline when it is
	// destroyed, so the last owner may let go only after that work has completed.
	GraphicsPipeline::~GraphicsPipeline ()
	{
		this->destroyFromHardware();
	}

	bool
	GraphicsPipeline::configureShaderStages (const ShaderModules & modules)
	{
		// Every module is checked before the first one is added, so a refused list leaves the
		// stages as they were. The sType value serves as the sign that a module's stage
		// description has been filled in.
		for ( const auto & module : modules )
		{
			if ( module == nullptr || module->pipelineShaderStageCreateInfo().sType != VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO )
			{
				TraceError{TracerTag} << "A shader module is null or has no stage description !";

				return false;
			}
		}

		// The whole list is measured up front. Otherwise configureShaderStage() would throw only
		// at the stage that no longer fits, with the earlier ones already added.
		if ( m_stages.size() + modules.size() > MaxStages )
		{
			throw std::length_error("StaticVector::emplace_back: Capacity exceeded!");
		}

		for ( const auto & module : modules )
		{
			this->configureShaderStage(module->pipelineShaderStageCreateInfo());
			// The stages contain only raw module handles, and these are read again by getKey() and
			// by each recreation, so the modules are stored next to them.
			m_shaderModules.push_back(module);
		}

		return true;
	}

	// Adds one stage with its own copy of the entry point and the specialization constants. Stages
	// accumulate over calls. The shader module itself is not held here, so a direct caller has to
	// keep it alive for as long as the pipeline may be created again.
	bool
	GraphicsPipeline::configureShaderStage (const VkPipelineShaderStageCreateInfo & stage)
	{
		if ( m_stages.size() >= MaxStages )
		{
			/* Same refusal as any other StaticVector overflow. */
			throw std::length_error("StaticVector::emplace_back: Capacity exceeded!");
		}

		// The stage copy below points into this element, and a short name such as "main" may sit
		// inside the string object itself. The container must therefore not move its elements when
		// it grows.
		auto & storage = m_stageStorage.emplace_back();
		storage.entryPoint = stage.pName != nullptr ? stage.pName : "main";

		auto & copy = m_stages.emplace_back(stage);
		copy.pName = storage.entryPoint.c_str();
		// Clears the pointer to the caller's data that came along with the copy; it is set again
		// below only to the stored version.
		copy.pSpecializationInfo = nullptr;

		if ( const auto * specialization = stage.pSpecializationInfo; specialization != nullptr )
		{
			if ( specialization->mapEntryCount > 0 && specialization->pMapEntries != nullptr )
			{
				storage.mapEntries.assign(specialization->pMapEntries, specialization->pMapEntries + specialization->mapEntryCount);
			}

			if ( specialization->dataSize > 0 && specialization->pData != nullptr )
			{
				const auto * bytes = static_cast< const std::byte * >(specialization->pData);

				storage.data.assign(bytes, bytes + specialization->dataSize);
			}

			// The counts come from what was really copied. An input that claims 3 map entries with
			// a null pMapEntries ends up with 0 entries and a null pointer.
			storage.specialization.mapEntryCount = static_cast< uint32_t >(storage.mapEntries.size());
			storage.specialization.pMapEntries = storage.mapEntries.empty() ? nullptr : storage.mapEntries.data();
			storage.specialization.dataSize = storage.data.size();
			storage.specialization.pData = storage.data.empty() ? nullptr : storage.data.data();

			copy.pSpecializationInfo = &storage.specialization;
		}

		// Count and pointer are refreshed after each stage, so m_createInfo is usable whichever
		// stage was the last.
		m_createInfo.stageCount = static_cast< uint32_t >(m_stages.size());
		m_createInfo.pStages = m_stages.data();

		return true;
	}

	// For shaders that make their vertices without any vertex buffer. The state has zero bindings
	// and attributes but is present, which is what finalize() asks for.
	bool
	GraphicsPipeline::configureEmptyVertexInputState (VkPipelineVertexInputStateCreateFlags flags)
	{
		m_vertexBindings.clear();
		m_vertexAttributes.clear();

		m_vertexInputState = {};
		m_vertexInputState.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
		m_vertexInputState.flags = flags;

		m_createInfo.pVertexInputState = &m_vertexInputState;

		return true;
	}

	// The topology is stored as given and has to suit the stages: Vulkan requires the patch list
	// topology when tessellation shaders are used.
	bool
	GraphicsPipeline::configureInputAssemblyState (VkPrimitiveTopology topology, bool primitiveRestart, VkPipelineInputAssemblyStateCreateFlags flags)
	{
		m_inputAssemblyState = {};
		m_inputAssemblyState.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
		m_inputAssemblyState.flags = flags;
		m_inputAssemblyState.topology = topology;
		m_inputAssemblyState.primitiveRestartEnable = primitiveRestart ? VK_TRUE : VK_FALSE;

		m_createInfo.pInputAssemblyState = &m_inputAssemblyState;

		return true;
	}

	bool
	GraphicsPipeline::configureTessellationState (uint32_t patchControlPoints, VkPipelineTessellationStateCreateFlags flags)
	{
		// Zero is refused because a patch needs at least one control point. The upper limit
		// depends on the device (maxTessellationPatchSize) and is left to the caller.
		if ( patchControlPoints == 0 )
		{
			TraceError{TracerTag} << "There is no patch control points for the tesselation state !";

			return false;
		}

		m_tessellationState = {};
		m_tessellationState.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
		m_tessellationState.flags = flags;
		m_tessellationState.patchControlPoints = patchControlPoints;

		m_createInfo.pTessellationState = &m_tessellationState;

		return true;
	}

	// Shared by the first configuration and by recreateOnHardware() after a resize, which is why
	// existing entries are replaced instead of added to.
	bool
	GraphicsPipeline::rewriteViewport (uint32_t width, uint32_t height, VkPipelineViewportStateCreateFlags flags)
	{
		// A window can shrink to zero size, and Vulkan does not accept a viewport of zero width.
		// Nothing has been changed yet at this point.
		if ( width == 0 || height == 0 )
		{
			TraceError{TracerTag} << "Invalid view dimensions !";

			return false;
		}

		// The viewport covers the full area from the origin with depth 0 to 1, and the scissor
		// cuts nothing off: 1920 by 1080 gives {0, 0, 1920, 1080, 0, 1} and {{0, 0}, {1920,
		// 1080}}.
		const VkViewport viewport{0.0F, 0.0F, static_cast< float >(width), static_cast< float >(height), 0.0F, 1.0F};
		const VkRect2D scissor{{0, 0}, {width, height}};

		// Only entry 0 belongs to this method. Further entries would be kept, and the counts below
		// follow the lists.
		if ( m_viewports.empty() )
		{
			m_viewports.emplace_back(viewport);
		}
		else
		{
			m_viewports[0] = viewport;
		}

		if ( m_scissors.empty() )
		{
			m_scissors.emplace_back(scissor);
		}
		else
		{
			m_scissors[0] = scissor;
		}

		m_viewportState = {};
		m_viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
		m_viewportState.flags = flags;
		m_viewportState.viewportCount = static_cast< uint32_t >(m_viewports.size());
		m_viewportState.pViewports = m_viewports.data();
		m_viewportState.scissorCount = static_cast< uint32_t >(m_scissors.size());
		m_viewportState.pScissors = m_scissors.data();

		m_createInfo.pViewportState = &m_viewportState;

		return true;
	}

	bool
	GraphicsPipeline::configureViewportState (uint32_t width, uint32_t height, VkPipelineViewportStateCreateFlags flags)
	{
		return this->rewriteViewport(width, height, flags);
	}

	// The structure is copied, but a pNext chain is copied only as a pointer: chained structures
	// have to stay alive until the last creation that uses them.
	bool
	GraphicsPipeline::configureRasterizationState (const VkPipelineRasterizationStateCreateInfo & createInfo)
	{
		m_rasterizationState = createInfo;
		m_createInfo.pRasterizationState = &m_rasterizationState;

		return true;
	}

	bool
	GraphicsPipeline::configureMultisampleState (uint32_t samples, VkPipelineMultisampleStateCreateFlags flags)
	{
		if ( samples == 0 )
		{
			TraceWarning{TracerTag} << "Invalid sample count requested !";

			return false;
		}

		m_multisampleState = {};
		m_multisampleState.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
		m_multisampleState.flags = flags;
		m_multisampleState.rasterizationSamples = Device::getSampleCountFlag(samples);
		m_multisampleState.sampleShadingEnable = VK_FALSE;
		// Has no effect while sample shading is off, but it is written to the key, so it keeps one
		// fixed value.
		m_multisampleState.minSampleShading = 1.0F;
		m_multisampleState.pSampleMask = nullptr;
		m_multisampleState.alphaToCoverageEnable = VK_FALSE;
		m_multisampleState.alphaToOneEnable = VK_FALSE;

		m_createInfo.pMultisampleState = &m_multisampleState;

		return true;
	}

	bool
	GraphicsPipeline::configureDepthStencilState (const VkPipelineDepthStencilStateCreateInfo & createInfo)
	{
		// As with the rasterization state, the copy is shallow and whatever pNext points to
		// remains the caller's to keep alive.
		m_depthStencilState = createInfo;
		m_createInfo.pDepthStencilState = &m_depthStencilState;

		return true;
	}

	bool
	GraphicsPipeline::configureColorBlendState (const ColorBlendAttachments & attachments, const VkPipelineColorBlendStateCreateInfo & createInfo)
	{
		m_colorBlendAttachments = attachments;
		m_colorBlendState = createInfo;
		// Count and pointer of the caller's structure are overwritten with those of the member
		// list, so the caller may leave them unset. An empty list gives a null pointer, and
		// finalize() then has nothing to repeat.
		m_colorBlendState.attachmentCount = static_cast< uint32_t >(m_colorBlendAttachments.size());
		m_colorBlendState.pAttachments = m_colorBlendAttachments.empty() ? nullptr : m_colorBlendAttachments.data();

		m_createInfo.pColorBlendState = &m_colorBlendState;

		return true;
	}

	bool
	GraphicsPipeline::configureColorBlendStateForAlphaBlending (bool premultiplied)
	{
		VkPipelineColorBlendAttachmentState attachment{};
		attachment.blendEnable = VK_TRUE;
		// Premultiplied colours already contain their alpha. A colour of 0.8 with alpha 0.25 over
		// 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5; premultiplied, the source is 0.2 and factor one
		// gives the same 0.5. Using the source alpha there would apply the opacity twice.
		attachment.srcColorBlendFactor = premultiplied ? VK_BLEND_FACTOR_ONE : VK_BLEND_FACTOR_SRC_ALPHA;
		attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
		attachment.colorBlendOp = VK_BLEND_OP_ADD;
		// Alpha is not blended: the source value replaces the one in the target.
		attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
		attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		attachment.alphaBlendOp = VK_BLEND_OP_ADD;
		attachment.colorWriteMask = AllChannels;

		VkPipelineColorBlendStateCreateInfo state{};
		state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
		state.logicOpEnable = VK_FALSE;
		state.logicOp = VK_LOGIC_OP_COPY;
		state.blendConstants[3] = 1.0F;

		return this->configureColorBlendState(ColorBlendAttachments{attachment}, state);
	}

	// Plain overwrite on one attachment, used by finalize() when no blend state was configured. It
	// replaces the attachment list, so calling it after another blend configuration discards that
	// one.
	bool
	GraphicsPipeline::defaultColorBlendState ()
	{
		VkPipelineColorBlendAttachmentState attachment{};
		attachment.blendEnable = VK_FALSE;
		attachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
		attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
		attachment.colorBlendOp = VK_BLEND_OP_ADD;
		attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
		attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
		attachment.alphaBlendOp = VK_BLEND_OP_ADD;
		attachment.colorWriteMask = AllChannels;

		VkPipelineColorBlendStateCreateInfo state{};
		state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
		state.logicOpEnable = VK_FALSE;
		state.logicOp = VK_LOGIC_OP_COPY;
		state.blendConstants[3] = 1.0F;

		return this->configureColorBlendState(ColorBlendAttachments{attachment}, state);
	}

	bool
	GraphicsPipeline::configureDynamicStates (const DynamicStates & states, VkPipelineDynamicStateCreateFlags flags)
	{
		// An empty list is refused without a trace, and the dynamic states configured earlier stay
		// in force.
		if ( states.empty() )
		{
			return false;
		}

		// The new list replaces the previous one, so all dynamic states have to be given in one
		// call.
		m_dynamicStates = states;

		m_dynamicState = {};
		m_dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
		m_dynamicState.flags = flags;
		m_dynamicState.dynamicStateCount = static_cast< uint32_t >(m_dynamicStates.size());
		m_dynamicState.pDynamicStates = m_dynamicStates.data();

		m_createInfo.pDynamicState = &m_dynamicState;

		return true;
	}

	// Reads the stored list, so finalize() and getKey() see the states of the last
	// configureDynamicStates() call that was accepted.
	bool
	GraphicsPipeline::hasDynamicState (VkDynamicState state) const noexcept
	{
		for ( const auto configured : m_dynamicStates )
		{
			if ( configured == state )
			{
				return true;
			}
		}

		return false;
	}

	// One match is enough; an empty list gives false.
	bool
	GraphicsPipeline::hasAnyDynamicState (std::initializer_list< VkDynamicState > states) const noexcept
	{
		for ( const auto state : states )
		{
			if ( this->hasDynamicState(state) )
			{
				return true;
			}
		}

		return false;
	}

	bool
	GraphicsPipeline::finalize (const std::shared_ptr< const RenderPass > & renderPass, const std::shared_ptr< const PipelineLayout > & layout,
		bool usesTessellation, bool extendedDynamicState)
	{
		// A missing layout is reported here only when there is a render pass. With both missing,
		// the overload below reports the render pass, so the null layout handle passed on is never
		// used for a creation.
		if ( renderPass != nullptr && layout == nullptr )
		{
			TraceError{TracerTag} << "The pipeline layout is a null pointer !";

			return false;
		}

		return this->finalize(renderPass, layout != nullptr ? layout->handle() : VK_NULL_HANDLE, usesTessellation, extendedDynamicState);
	}

	// The checks stop at the first missing part and come before any change to the stored state, so
	// the caller can configure what is missing and call again.
	bool
	GraphicsPipeline::finalize (const std::shared_ptr< const RenderPass > & renderPass, VkPipelineLayout layout, bool usesTessellation, bool extendedDynamicState)
	{
		if ( renderPass == nullptr )
		{
			TraceError{TracerTag} << "The render pass is a null pointer !";

			return false;
		}

		if ( m_stages.empty() )
		{
			TraceError{TracerTag} << "There is no stage to build the graphics pipeline properly !";

			return false;
		}

		// One mesh stage is enough: Vulkan ignores vertex input and input assembly in a pipeline
		// with a mesh shader, so neither is demanded then.
		bool meshShading = false;

		for ( const auto & stage : m_stages )
		{
			meshShading = meshShading || (stage.stage & VK_SHADER_STAGE_MESH_BIT_EXT) != 0;
		}

		if ( !meshShading )
		{
			// The state may be absent when it is supplied at recording time through a dynamic
			// state; the checks below follow the same idea.
			if ( m_createInfo.pVertexInputState == nullptr && !this->hasDynamicState(VK_DYNAMIC_STATE_VERTEX_INPUT_EXT) )
			{
				TraceError{TracerTag} << "There is no vertex input state to build the graphics pipeline properly !";

				return false;
			}

			if ( m_createInfo.pInputAssemblyState == nullptr && !this->hasAnyDynamicState({VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE, VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY}) )
			{
				TraceError{TracerTag} << "There is no input assembly state to build the graphics pipeline properly !";

				return false;
			}
		}

		if ( usesTessellation && m_createInfo.pTessellationState == nullptr && !this->hasDynamicState(VK_DYNAMIC_STATE_PATCH_CONTROL_POINTS_EXT) )
		{
			TraceError{TracerTag} << "There is no tesselation state to build the graphics pipeline properly !";

			return false;
		}

		if ( m_createInfo.pViewportState == nullptr && !this->hasAnyDynamicState({VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT}) )
		{
			TraceError{TracerTag} << "There is no viewport state to build the graphics pipeline properly !";

			return false;
		}

		// From here on a dynamic state excuses a missing part only when the caller also passes
		// extendedDynamicState. With the flag false, a pipeline without rasterization state is
		// refused even if its cull mode is dynamic.
		if ( m_createInfo.pRasterizationState == nullptr && !(extendedDynamicState && this->hasAnyDynamicState({
			VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT, VK_DYNAMIC_STATE_RASTERIZER_DISCARD_ENABLE, VK_DYNAMIC_STATE_POLYGON_MODE_EXT,
			VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE, VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_DEPTH_BIAS,
			VK_DYNAMIC_STATE_LINE_WIDTH})) )
		{
			TraceError{TracerTag} << "There is no rasterization state to build the graphics pipeline properly !";

			return false;
		}

		if ( m_createInfo.pMultisampleState == nullptr && !(extendedDynamicState && this->hasAnyDynamicState({
			VK_DYNAMIC_STATE_RASTERIZATION_SAMPLES_EXT, VK_DYNAMIC_STATE_SAMPLE_MASK_EXT, VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT,
			VK_DYNAMIC_STATE_ALPHA_TO_ONE_ENABLE_EXT})) )
		{
			TraceError{TracerTag} << "There is no multisample state to build the graphics pipeline properly !";

			return false;
		}

		if ( m_createInfo.pDepthStencilState == nullptr && !(extendedDynamicState && this->hasAnyDynamicState({
			VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
			VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
			VK_DYNAMIC_STATE_DEPTH_BOUNDS})) )
		{
			TraceError{TracerTag} << "There is no depth/stencil state to build the graphics pipeline properly !";

			return false;
		}

		// Unlike the parts above, a missing blend state is no error: opaque overwriting is filled
		// in. This has to happen before the attachments are counted below, since it creates the
		// one that is repeated.
		if ( m_createInfo.pColorBlendState == nullptr && !(extendedDynamicState && this->hasAnyDynamicState({
			VK_DYNAMIC_STATE_LOGIC_OP_ENABLE_EXT, VK_DYNAMIC_STATE_LOGIC_OP_EXT, VK_DYNAMIC_STATE_COLOR_BLEND_ENABLE_EXT,
			VK_DYNAMIC_STATE_COLOR_BLEND_EQUATION_EXT, VK_DYNAMIC_STATE_COLOR_WRITE_MASK_EXT, VK_DYNAMIC_STATE_BLEND_CONSTANTS})) )
		{
			this->defaultColorBlendState();
		}

		/* Every colour attachment of the first subpass needs a blend state: the first one is repeated. */
		if ( const auto colorCount = renderPass->firstSubPassColorAttachmentCount(); !m_colorBlendAttachments.empty() && colorCount > m_colorBlendAttachments.size() )
		{
			// Taken by value because the list grows in the loop, and a reference to its first
			// element might not survive that. With 1 attachment and 3 colour targets the loop runs
			// twice and leaves 3 equal entries.
			const auto first = m_colorBlendAttachments[0];

			while ( m_colorBlendAttachments.size() < colorCount )
			{
				m_colorBlendAttachments.emplace_back(first);
			}

			// Growth changes the size and may move the elements, so count and pointer are set
			// again before the creation reads them.
			m_colorBlendState.attachmentCount = static_cast< uint32_t >(m_colorBlendAttachments.size());
			m_colorBlendState.pAttachments = m_colorBlendAttachments.data();
		}

		// Only the handles are kept, not the shared objects. The layout has to exist as long as
		// the pipeline may be recreated; the render pass handle is replaced by
		// recreateOnHardware().
		m_createInfo.layout = layout;
		m_createInfo.renderPass = renderPass->handle();

		return this->createOnHardware();
	}

	// Common last step of finalize() and recreateOnHardware(). It can run several times on one
	// object, each time with the current content of m_createInfo.
	bool
	GraphicsPipeline::createOnHardware ()
	{
		if ( !this->hasDevice() )
		{
			TraceError{TracerTag} << "No device to create this graphics pipeline !";

			return false;
		}

		const auto device = this->device();

		if ( !createPipeline(device, m_createInfo, m_handle, TracerTag, m_name) )
		{
			return false;
		}

		// On a recreation the object was already marked as created, so the lifecycle is reset
		// before it is marked again. A failed creation returns earlier and leaves the marks alone.
		this->resetLifecycle();
		this->setCreated();

		return true;
	}

	bool
	GraphicsPipeline::destroyFromHardware ()
	{
		if ( !this->hasDevice() )
		{
			/* Nothing was ever made: nothing to release. */
			if ( m_handle == VK_NULL_HANDLE && !this->isCreated() )
			{
				return true;
			}

			TraceError{TracerTag} << "No device to destroy the graphics pipeline " << static_cast< const void * >(m_handle) << " () !";

			// Without a device the handle cannot be released, so it is kept and the call reports
			// failure.
			return false;
		}

		if ( m_handle != VK_NULL_HANDLE )
		{
			vkDestroyPipeline(this->device()->handle(), m_handle, nullptr);
			// Clearing the handle lets the destructor run after an explicit call without
			// destroying the same pipeline twice.
			m_handle = VK_NULL_HANDLE;
		}

		this->setDestroyed();

		return true;
	}

	// The render pass is a parameter and not read from m_createInfo, where it arrives only with
	// finalize(). The layout, in contrast, is read from there.
	std::string
	GraphicsPipeline::getKey (const RenderPass & renderPass) const
	{
		return this->getKey(renderPass.handle());
	}

	// Two pipelines with the same key are meant to be interchangeable, so a newly supported state
	// that affects the result has to be written here too. The name is left out: pipelines that
	// differ only in name share a key.
	std::string
	GraphicsPipeline::getKey (VkRenderPass renderPass) const
	{
		std::string key;
		// Room for 128 values of 8 bytes, to avoid repeated growth; a longer key still works. The
		// leading text alone takes 23 values, its length and 22 characters, or 184 bytes.
		key.reserve(1024);

		KeyWriter writer{key};

		writer.text("VulkanGraphicsPipeline");
		writer.handle(renderPass);
		writer.handle(m_createInfo.layout);

		writeStages(writer, m_stages);

		// Whether a part is present is judged by the pointer in m_createInfo, because the member
		// exists even when it was never configured. The marker keeps an absent state apart from
		// one that is present but empty.
		if ( writer.presence(m_createInfo.pVertexInputState != nullptr) )
		{
			writeVertexInput(writer, m_vertexInputState);
		}

		if ( writer.presence(m_createInfo.pInputAssemblyState != nullptr) )
		{
			writer.value(static_cast< uint64_t >(m_inputAssemblyState.topology));
			writer.value(static_cast< uint64_t >(m_inputAssemblyState.primitiveRestartEnable));
		}

		if ( writer.presence(m_createInfo.pTessellationState != nullptr) )
		{
			writer.value(static_cast< uint64_t >(m_tessellationState.patchControlPoints));
		}

		if ( writer.presence(m_createInfo.pViewportState != nullptr) )
		{
			// Either form of dynamic viewport or scissor, with or without a dynamic count, removes
			// the rectangles. Pipelines that differ only in target size can then share a key.
			writeViewports(writer, m_viewportState, m_viewports, m_scissors, this->hasAnyDynamicState({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT}),
				this->hasAnyDynamicState({VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT}));
		}

		if ( writer.presence(m_createInfo.pRasterizationState != nullptr) )
		{
			writeRasterization(writer, m_rasterizationState);
		}

		if ( writer.presence(m_createInfo.pMultisampleState != nullptr) )
		{
			writeMultisample(writer, m_multisampleState);
		}

		if ( writer.presence(m_createInfo.pDepthStencilState != nullptr) )
		{
			// Each stencil part is tested on its own, so a dynamic reference value, for example,
			// still leaves the compare and write masks in the key.
			writeDepthStencil(writer, m_depthStencilState, this->hasDynamicState(VK_DYNAMIC_STATE_STENCIL_OP), this->hasDynamicState(VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK),
				this->hasDynamicState(VK_DYNAMIC_STATE_STENCIL_WRITE_MASK), this->hasDynamicState(VK_DYNAMIC_STATE_STENCIL_REFERENCE), this->hasDynamicState(VK_DYNAMIC_STATE_DEPTH_BOUNDS));
		}

		if ( writer.presence(m_createInfo.pColorBlendState != nullptr) )
		{
			writeColorBlend(writer, m_colorBlendState, this->hasDynamicState(VK_DYNAMIC_STATE_BLEND_CONSTANTS));
		}

		// This list also explains which fields were left out above, so it has to stay in the key.
		// Its order counts: the same states listed differently give another key.
		writer.value(static_cast< uint64_t >(m_dynamicStates.size()));

		for ( const auto state : m_dynamicStates )
		{
			writer.value(static_cast< uint64_t >(static_cast< uint32_t >(state)));
		}

		return key;
	}
}

/*
 * Turns SPIR-V words into a Vulkan shader module and keeps the stage description that pipeline
 * creation reads. Specialization setters append to two parallel stores, a map and a byte array,
 * which the stage description reaches by pointer through m_specializationInfo. Constants set
 * before createOnHardware() are picked up by it; after later ones,
 * rebuildPipelineShaderStageCreateInfo() must run before the description is used again. Since the
 * description points into this object, the module must stay alive and unchanged while a pipeline
 * is created from it, even from a copy of the description.
 */
#include "ShaderModule.hpp"

#include <bit>
#include <cstring>

#include "Base/NonCryptographicHash.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Diagnostics.hpp"

namespace Ovl::Vulkan
{
	ShaderModule::ShaderModule (std::shared_ptr< Device > device, VkShaderStageFlagBits stage, const std::vector< uint32_t > & binary, uint32_t createFlags)
		: AbstractDeviceDependentObject{std::move(device)}, m_stage{stage}, m_binary{binary}
	{
		m_createInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
		m_createInfo.pNext = nullptr;
		m_createInfo.flags = createFlags;
		m_stageCreateInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	}

	ShaderModule::~ShaderModule ()
	{
		// Runs before the vectors are emptied and while the base class, which holds the device,
		// still exists.
		this->destroyFromHardware();

		m_specializationData.clear();
		m_specializationMap.clear();
		m_binary.clear();
	}

	bool
	ShaderModule::createOnHardware ()
	{
		if ( !this->checkDeviceToCreate(TracerTag, "shader module") )
		{
			return false;
		}

		if ( m_binary.empty() )
		{
			TraceError{TracerTag} << "There is no shader binary !";

			return false;
		}

		// Vulkan takes the size in bytes but the code as 32-bit words: 300 words give a codeSize
		// of 1200. The pointer refers to m_binary, so the words must not move during the call.
		m_createInfo.codeSize = m_binary.size() * sizeof(uint32_t);
		m_createInfo.pCode = m_binary.data();

		/* Not through createHandle(): a module whose stage is unknown keeps its handle (released by the destructor) but is not created. */
		if ( const auto result = vkCreateShaderModule(this->device()->handle(), &m_createInfo, nullptr, &m_handle); result != VK_SUCCESS )
		{
			// The null handle is what makes a later rebuildPipelineShaderStageCreateInfo() refuse
			// to run after a failed creation.
			m_handle = VK_NULL_HANDLE;

			TraceError{TracerTag} << "Unable to create the shader module : " << vkResultToCString(result) << " !";

			return false;
		}

		if ( !this->preparePipelineShaderStageCreateInfo() )
		{
			TraceError{TracerTag} << "Unable to prepare the pipeline shader stage createInfo !";

			return false;
		}

		this->setCreated();

		return true;
	}

	bool
	ShaderModule::destroyFromHardware ()
	{
		return this->destroyHandle(m_handle, TracerTag, "shader module", [] (VkDevice device, auto handle) {
			vkDestroyShaderModule(device, handle, nullptr);
		});
	}

	void
	ShaderModule::appendSpecializationBytes (uint32_t constantID, uint32_t bits)
	{
		// The size before growth is where the new value starts. For a third constant it is 8: the
		// map entry records offset 8, the data grows from 8 to 12 bytes and the value fills bytes
		// 8 to 11. A repeated constantID is appended as another entry, not replaced, so callers
		// set each one once.
		const auto offset = static_cast< uint32_t >(m_specializationData.size());

		/* The map entry first: a ninth constant throws before the data grows. */
		m_specializationMap.emplace_back(VkSpecializationMapEntry{constantID, offset, sizeof(uint32_t)});

		m_specializationData.resize(offset + sizeof(uint32_t));
		std::memcpy(m_specializationData.data() + offset, &bits, sizeof(uint32_t));
	}

	void
	ShaderModule::setSpecializationConstant (uint32_t constantID, bool value)
	{
		this->appendSpecializationBytes(constantID, value ? VK_TRUE : VK_FALSE);
	}

	void
	ShaderModule::setSpecializationConstant (uint32_t constantID, int32_t value)
	{
		// The bits are kept, so -1 is stored as 0xFFFFFFFF and the shader reads -1 again from a
		// signed constant.
		this->appendSpecializationBytes(constantID, static_cast< uint32_t >(value));
	}

	void
	ShaderModule::setSpecializationConstant (uint32_t constantID, uint32_t value)
	{
		this->appendSpecializationBytes(constantID, value);
	}

	void
	ShaderModule::setSpecializationConstant (uint32_t constantID, float value)
	{
		// Copies the bit pattern instead of converting the number: 1.0f is stored as 0x3F800000,
		// where a static_cast would store the integer 1.
		this->appendSpecializationBytes(constantID, std::bit_cast< uint32_t >(value));
	}

	void
	ShaderModule::fillPipelineShaderStageCreateInfo () noexcept
	{
		const bool hasConstants = !m_specializationMap.empty();

		// Counts and pointers are taken afresh at each call, because appending a value can
		// reallocate the byte vector and leave the old pData dangling.
		m_specializationInfo.mapEntryCount = static_cast< uint32_t >(m_specializationMap.size());
		m_specializationInfo.pMapEntries = hasConstants ? m_specializationMap.data() : nullptr;
		m_specializationInfo.dataSize = static_cast< uint32_t >(m_specializationData.size());
		m_specializationInfo.pData = m_specializationData.empty() ? nullptr : m_specializationData.data();

		m_stageCreateInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		m_stageCreateInfo.pNext = nullptr;
		m_stageCreateInfo.flags = 0;
		m_stageCreateInfo.stage = m_stage;
		m_stageCreateInfo.module = m_handle;
		m_stageCreateInfo.pName = "main";
		// Without constants the pointer is null, which Vulkan accepts as no specialization.
		// Otherwise it targets a member of this object.
		m_stageCreateInfo.pSpecializationInfo = hasConstants ? &m_specializationInfo : nullptr;
	}

	bool
	ShaderModule::preparePipelineShaderStageCreateInfo ()
	{
		// Tested before anything is written, so a refusal leaves the previous description as it
		// was.
		if ( m_stage == 0 )
		{
			TraceError{TracerTag} << "Unable to determine the vulkan shader type !";

			return false;
		}

		this->fillPipelineShaderStageCreateInfo();

		return true;
	}

	bool
	ShaderModule::rebuildPipelineShaderStageCreateInfo ()
	{
		if ( m_handle == VK_NULL_HANDLE )
		{
			TraceError{TracerTag} << "Cannot rebuild pipeline shader stage create info - shader module not created !";

			return false;
		}

		return this->preparePipelineShaderStageCreateInfo();
	}

	uint64_t
	ShaderModule::specializationConstantsHash () const noexcept
	{
		// Only the value bytes are hashed, not the identifiers, and their order counts: setting 1
		// then 2 gives another byte sequence than 2 then 1.
		if ( m_specializationMap.empty() || m_specializationData.empty() )
		{
			return 0;
		}

		/* Each byte is taken as a signed char widened to 64 bits, as the engine's cache keys always did. */
		return Base::fnv1a64SignedBytes(m_specializationData.data(), m_specializationData.size());
	}
}

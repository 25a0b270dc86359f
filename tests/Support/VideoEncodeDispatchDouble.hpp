/*
 * Answers an H.265 encoder's Vulkan calls from plain static functions, so a test can choose each
 * result and count what was created and destroyed. A test builds the double, hands resolver() to
 * the encoder, and the encoder looks up its entry points by name in table(). Each scripted
 * function finds the live instance through current(), reads its answer from script and notes the
 * request in observed. Because that instance is reached through one static slot, the double must
 * exist before the first name is resolved and outlive the encoder's last call, its destroy calls
 * included.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Contract.hpp"
#include "Vulkan/VideoEncoderH265.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief Stands for a driver's Vulkan Video H.265 encode: the capability query and the eleven device entry points,
	 * answering as the test's script says and recording what the encoder asked. Session and parameter handles are
	 * tokens that never reach the real driver. One double at a time (the entry points are plain functions).
	 */
	class VideoEncodeDispatchDouble final
	{
		public:

			/** @brief One memory requirement of the session. */
			struct Requirement
			{
				uint32_t bindIndex{0};
				VkDeviceSize size{65536};
				// All bits set: every memory type of the device is acceptable.
				uint32_t typeBits{~0U};
			};

			// Defaults describe a driver on which each step succeeds; a test changes one field to
			// make one step fail. The entry points read these fields at call time, so changing
			// them through the public member between two encoder calls takes effect at once.
			struct Script
			{
				VkResult capabilities{VK_SUCCESS};
				VkVideoEncodeH265CtbSizeFlagsKHR ctbSizes{VK_VIDEO_ENCODE_H265_CTB_SIZE_32_BIT_KHR | VK_VIDEO_ENCODE_H265_CTB_SIZE_64_BIT_KHR};
				VkVideoEncodeH265TransformBlockSizeFlagsKHR transformBlockSizes{0xF};
				VkVideoEncodeH265StdFlagsKHR stdSyntaxFlags{VK_VIDEO_ENCODE_H265_STD_SAMPLE_ADAPTIVE_OFFSET_ENABLED_FLAG_SET_BIT_KHR};
				VkResult createSession{VK_SUCCESS};
				/** @brief How many enumerations answer VK_INCOMPLETE (the list grew meanwhile) before one completes. */
				uint32_t incompleteEnumerations{0};
				VkResult requirementsResult{VK_SUCCESS};
				// Two bindings of different sizes, so an encoder that handles just the first one
				// shows up in boundMemories.
				std::vector< Requirement > requirements{{0, 65536, ~0U}, {1, 131072, ~0U}};
				VkResult bind{VK_SUCCESS};
				VkResult createParameters{VK_SUCCESS};
				VkResult sizeParameters{VK_SUCCESS};
				/** @brief The size the first call reports (the bytes' size when 0 is not asked for). */
				bool reportZeroSize{false};
				VkResult retrieveParameters{VK_SUCCESS};
				std::vector< uint8_t > parameterBytes{0, 0, 0, 1, 0x40, 0x01, 0x0C};
				// In the order VPS, SPS, PPS: by default the driver reports that it changed the
				// SPS alone.
				std::array< VkBool32, 3 > overrides{VK_FALSE, VK_TRUE, VK_FALSE};
				/** @brief Entry points resolved to null. */
				std::vector< std::string > missing;
			};

			/** @brief What the encoder asked. */
			struct Observed
			{
				// Counts successful creations and also numbers the handles: the first session is
				// token 0x5E550001, the second 0x5E550002.
				uint32_t sessionsCreated{0};
				uint32_t sessionsDestroyed{0};
				uint32_t parametersCreated{0};
				uint32_t parametersDestroyed{0};
				// Counts both the size query and the fill. A caller that repeats both after one
				// VK_INCOMPLETE reaches 4: query, fill, query, fill.
				uint32_t requirementCalls{0};
				// The count given to the latest bind call, not a sum over calls; it is recorded
				// even when the script makes the bind fail.
				uint32_t boundMemories{0};
				VkExtent2D maxCodedExtent{};
				uint32_t maxDpbSlots{0};
				uint32_t maxActiveReferencePictures{0};
				// An owned copy, because the create info it comes from need not live beyond the
				// call.
				std::string stdHeaderName;
				uint32_t stdHeaderVersion{0};
				uint32_t maxStdVPSCount{0};
				uint32_t maxStdSPSCount{0};
				uint32_t maxStdPPSCount{0};
				VkVideoCodecOperationFlagBitsKHR codecOperation{};
			};

			/** @brief A driver that accepts everything. */
			VideoEncodeDispatchDouble ();

			// Registers this instance as the one the entry points answer for. The check comes
			// before the assignment, so a second double is reported rather than silently replacing
			// the first.
			explicit VideoEncodeDispatchDouble (Script arranged)
				: script{std::move(arranged)}
			{
				if ( current() != nullptr )
				{
					Base::abortOnContractViolation("VideoEncodeDispatchDouble", "one video-encode dispatch double at a time");
				}

				current() = this;
			}

			// Frees the slot for the next double. An encoder still holding a session must be
			// destroyed earlier, since its destroy calls go through self().
			~VideoEncodeDispatchDouble ()
			{
				current() = nullptr;
			}

			// The slot holds this object's address, and destroying a copy would clear it while the
			// original is still in use. Deleting the copy operations also leaves the class without
			// implicit moves.
			VideoEncodeDispatchDouble (const VideoEncodeDispatchDouble & copy) = delete;
			VideoEncodeDispatchDouble & operator= (const VideoEncodeDispatchDouble & copy) = delete;

			/** @brief The resolver to hand to VideoEncoderH265::setEntryPointResolver(). */
			[[nodiscard]]
			static Vulkan::VideoEncoderH265::EntryPointResolver
			resolver ()
			{
				// Captures nothing: the live double is looked up on each call, so changes to
				// script.missing count for names resolved later.
				return [] (const char * name) -> PFN_vkVoidFunction {
					auto * self = current();

					// Checked before the table, so listing a known name here hides its function.
					for ( const auto & missing : self->script.missing )
					{
						if ( missing == name )
						{
							return nullptr;
						}
					}

					const std::string_view entry{name};

					for ( const auto & [known, function] : table() )
					{
						// Compares the characters, not the pointers, so the caller's string may
						// live anywhere.
						if ( entry == known )
						{
							return function;
						}
					}

					return nullptr;
				};
			}

			// Compares counts, not individual handles. It also holds when nothing was created, for
			// example after a scripted creation failure.
			[[nodiscard]]
			bool everythingReleased () const noexcept
			{
				return observed.sessionsCreated == observed.sessionsDestroyed && observed.parametersCreated == observed.parametersDestroyed;
			}

			Script script;
			Observed observed;

		private:

			// Returns a reference to the pointer itself, so the constructor and destructor can
			// assign it. As a local static of an inline member it is one slot for the whole
			// program, even if several sources include this header.
			static VideoEncodeDispatchDouble *&
			current () noexcept
			{
				static VideoEncodeDispatchDouble * instance{nullptr};

				return instance;
			}

			// Requires a live double: the slot is dereferenced without a test for null.
			static VideoEncodeDispatchDouble &
			self () noexcept
			{
				return *current();
			}

			/* A token handle that no driver sees. */
			template< typename handle_t >
			static handle_t
			token (uint64_t value) noexcept
			{
				return reinterpret_cast< handle_t >(static_cast< uintptr_t >(value));
			}

			// Walks a pNext chain and returns the first structure of that type, or null, also for
			// an empty chain. Vulkan's extensible structures begin with sType and pNext, which
			// makes the base view valid; the caller must pair structure_t with its matching type
			// value.
			template< typename structure_t >
			static const structure_t *
			find (const void * chain, VkStructureType type) noexcept
			{
				for ( const auto * link = static_cast< const VkBaseInStructure * >(chain); link != nullptr; link = link->pNext )
				{
					if ( link->sType == type )
					{
						return reinterpret_cast< const structure_t * >(link);
					}
				}

				return nullptr;
			}

			// Fills the H.265 structure if the caller chained one, whatever result is scripted.
			// The fields of the main capabilities structure and of other chained structures keep
			// the values the caller gave them.
			static VKAPI_ATTR VkResult VKAPI_CALL
			getCapabilities (VkPhysicalDevice, const VkVideoProfileInfoKHR * profile, VkVideoCapabilitiesKHR * capabilities)
			{
				auto & double_ = self();
				double_.observed.codecOperation = profile->videoCodecOperation;

				for ( auto * link = static_cast< VkBaseOutStructure * >(capabilities->pNext); link != nullptr; link = link->pNext )
				{
					if ( link->sType == VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_CAPABILITIES_KHR )
					{
						auto * codec = reinterpret_cast< VkVideoEncodeH265CapabilitiesKHR * >(link);
						codec->ctbSizes = double_.script.ctbSizes;
						codec->transformBlockSizes = double_.script.transformBlockSizes;
						codec->stdSyntaxFlags = double_.script.stdSyntaxFlags;
					}
				}

				return double_.script.capabilities;
			}

			static VKAPI_ATTR VkResult VKAPI_CALL
			createSession (VkDevice, const VkVideoSessionCreateInfoKHR * createInfo, const VkAllocationCallbacks *, VkVideoSessionKHR * session)
			{
				auto & double_ = self();

				// Leaves before anything is counted or a handle is written, so a failed creation
				// needs no matching destroy.
				if ( double_.script.createSession != VK_SUCCESS )
				{
					return double_.script.createSession;
				}

				double_.observed.maxCodedExtent = createInfo->maxCodedExtent;
				double_.observed.maxDpbSlots = createInfo->maxDpbSlots;
				double_.observed.maxActiveReferencePictures = createInfo->maxActiveReferencePictures;
				double_.observed.stdHeaderName = createInfo->pStdHeaderVersion->extensionName;
				double_.observed.stdHeaderVersion = createInfo->pStdHeaderVersion->specVersion;
				*session = token< VkVideoSessionKHR >(0x5E55'0000 + ++double_.observed.sessionsCreated);

				return VK_SUCCESS;
			}

			static VKAPI_ATTR void VKAPI_CALL
			destroySession (VkDevice, VkVideoSessionKHR, const VkAllocationCallbacks *)
			{
				++self().observed.sessionsDestroyed;
			}

			// Follows Vulkan's two-call pattern: a null array asks for the count, a second call
			// fills the array. A scripted error applies to both calls, while VK_INCOMPLETE can
			// come from the fill alone.
			static VKAPI_ATTR VkResult VKAPI_CALL
			getRequirements (VkDevice, VkVideoSessionKHR, uint32_t * count, VkVideoSessionMemoryRequirementsKHR * requirements)
			{
				auto & double_ = self();
				++double_.observed.requirementCalls;

				if ( double_.script.requirementsResult != VK_SUCCESS )
				{
					return double_.script.requirementsResult;
				}

				const auto & listed = double_.script.requirements;

				if ( requirements == nullptr )
				{
					*count = static_cast< uint32_t >(listed.size());

					return VK_SUCCESS;
				}

				// Never writes past the caller's array: with 2 requirements listed and room for 1,
				// one entry is written and the count becomes 1.
				const uint32_t written = std::min< uint32_t >(*count, static_cast< uint32_t >(listed.size()));

				for ( uint32_t index = 0; index < written; ++index )
				{
					requirements[index].memoryBindIndex = listed[index].bindIndex;
					requirements[index].memoryRequirements = {listed[index].size, 256, listed[index].typeBits};
				}

				*count = written;

				// Each fill uses up one scripted answer: with 2, the first two fills return
				// VK_INCOMPLETE and the third succeeds. Entries have been written by then in
				// either case.
				if ( double_.script.incompleteEnumerations > 0 )
				{
					--double_.script.incompleteEnumerations;

					return VK_INCOMPLETE;
				}

				return VK_SUCCESS;
			}

			static VKAPI_ATTR VkResult VKAPI_CALL
			bindMemory (VkDevice, VkVideoSessionKHR, uint32_t count, const VkBindVideoSessionMemoryInfoKHR *)
			{
				auto & double_ = self();
				double_.observed.boundMemories = count;

				return double_.script.bind;
			}

			static VKAPI_ATTR VkResult VKAPI_CALL
			createParameters (VkDevice, const VkVideoSessionParametersCreateInfoKHR * createInfo, const VkAllocationCallbacks *, VkVideoSessionParametersKHR * parameters)
			{
				auto & double_ = self();

				if ( double_.script.createParameters != VK_SUCCESS )
				{
					return double_.script.createParameters;
				}

				// The H.265 limits travel in the pNext chain; without that structure the observed
				// maxima keep their earlier values.
				if ( const auto * codec = find< VkVideoEncodeH265SessionParametersCreateInfoKHR >(createInfo->pNext, VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_CREATE_INFO_KHR); codec != nullptr )
				{
					double_.observed.maxStdVPSCount = codec->maxStdVPSCount;
					double_.observed.maxStdSPSCount = codec->maxStdSPSCount;
					double_.observed.maxStdPPSCount = codec->maxStdPPSCount;
				}

				*parameters = token< VkVideoSessionParametersKHR >(0x9A3A'0000 + ++double_.observed.parametersCreated);

				return VK_SUCCESS;
			}

			static VKAPI_ATTR void VKAPI_CALL
			destroyParameters (VkDevice, VkVideoSessionParametersKHR, const VkAllocationCallbacks *)
			{
				++self().observed.parametersDestroyed;
			}

			static VKAPI_ATTR VkResult VKAPI_CALL
			getEncodedParameters (VkDevice, const VkVideoEncodeSessionParametersGetInfoKHR *, VkVideoEncodeSessionParametersFeedbackInfoKHR * feedback, size_t * size, void * data)
			{
				auto & script = self().script;

				// The size query has its own scripted result, so a test can fail it separately
				// from the retrieval below.
				if ( data == nullptr )
				{
					*size = script.reportZeroSize ? 0 : script.parameterBytes.size();

					return script.sizeParameters;
				}

				if ( script.retrieveParameters != VK_SUCCESS )
				{
					return script.retrieveParameters;
				}

				if ( feedback != nullptr )
				{
					// find() returns a const view, but the feedback chain is an output of this
					// call, so the cast restores the write access the caller granted.
					if ( auto * codec = const_cast< VkVideoEncodeH265SessionParametersFeedbackInfoKHR * >(find< VkVideoEncodeH265SessionParametersFeedbackInfoKHR >(feedback->pNext,
						VK_STRUCTURE_TYPE_VIDEO_ENCODE_H265_SESSION_PARAMETERS_FEEDBACK_INFO_KHR)); codec != nullptr )
					{
						codec->hasStdVPSOverrides = script.overrides[0];
						codec->hasStdSPSOverrides = script.overrides[1];
						codec->hasStdPPSOverrides = script.overrides[2];
					}
				}

				*size = std::min(*size, script.parameterBytes.size());
				// The size was just cut to the smaller of buffer and script: of the 7 default
				// bytes, a 4-byte buffer receives 4.
				std::memcpy(data, script.parameterBytes.data(), *size);

				return VK_SUCCESS;
			}

			/* Recording commands is never reached: no command buffer of these tests holds video work. */
			static VKAPI_ATTR void VKAPI_CALL beginCoding (VkCommandBuffer, const VkVideoBeginCodingInfoKHR *) { }

			static VKAPI_ATTR void VKAPI_CALL endCoding (VkCommandBuffer, const VkVideoEndCodingInfoKHR *) { }

			static VKAPI_ATTR void VKAPI_CALL controlCoding (VkCommandBuffer, const VkVideoCodingControlInfoKHR *) { }

			static VKAPI_ATTR void VKAPI_CALL encode (VkCommandBuffer, const VkVideoEncodeInfoKHR *) { }

			// Pairs each name with its function, erased to the generic Vulkan pointer type. The
			// caller casts it back before calling, so each signature must match the Vulkan
			// prototype of its name. A name absent from this list resolves to null.
			static const std::vector< std::pair< std::string_view, PFN_vkVoidFunction > > &
			table ()
			{
				static const std::vector< std::pair< std::string_view, PFN_vkVoidFunction > > entries{
					{"vkGetPhysicalDeviceVideoCapabilitiesKHR", reinterpret_cast< PFN_vkVoidFunction >(&getCapabilities)},
					{"vkCreateVideoSessionKHR", reinterpret_cast< PFN_vkVoidFunction >(&createSession)},
					{"vkDestroyVideoSessionKHR", reinterpret_cast< PFN_vkVoidFunction >(&destroySession)},
					{"vkGetVideoSessionMemoryRequirementsKHR", reinterpret_cast< PFN_vkVoidFunction >(&getRequirements)},
					{"vkBindVideoSessionMemoryKHR", reinterpret_cast< PFN_vkVoidFunction >(&bindMemory)},
					{"vkCreateVideoSessionParametersKHR", reinterpret_cast< PFN_vkVoidFunction >(&createParameters)},
					{"vkDestroyVideoSessionParametersKHR", reinterpret_cast< PFN_vkVoidFunction >(&destroyParameters)},
					{"vkGetEncodedVideoSessionParametersKHR", reinterpret_cast< PFN_vkVoidFunction >(&getEncodedParameters)},
					{"vkCmdBeginVideoCodingKHR", reinterpret_cast< PFN_vkVoidFunction >(&beginCoding)},
					{"vkCmdEndVideoCodingKHR", reinterpret_cast< PFN_vkVoidFunction >(&endCoding)},
					{"vkCmdControlVideoCodingKHR", reinterpret_cast< PFN_vkVoidFunction >(&controlCoding)},
					{"vkCmdEncodeVideoKHR", reinterpret_cast< PFN_vkVoidFunction >(&encode)}
				};

				return entries;
			}
	};

	// Delegates, so the single-instance check and the registration stay in one constructor.
	inline
	VideoEncodeDispatchDouble::VideoEncodeDispatchDouble ()
		: VideoEncodeDispatchDouble{Script{}}
	{

	}
}

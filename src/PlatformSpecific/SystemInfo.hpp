#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Base/StaticVector.hpp"
#include "ServiceInterface.hpp"

namespace Ovl
{
	class Arguments;
	class Settings;
}

namespace Ovl::PlatformSpecific
{
	/** @brief The kind of a graphics adapter. */
	enum class GPUDeviceType : uint8_t
	{
		Other = 0,
		IntegratedGPU = 1,
		DiscreteGPU = 2,
		VirtualGPU = 3,
		CPU = 4
	};

	/** @brief Returns the report text of a device type ("Other" for a value outside the list). */
	[[nodiscard]]
	const char * to_cstring (GPUDeviceType type) noexcept;

	/** @brief One graphics adapter known to the operating system. Plain value. */
	struct GPUDevice final
	{
		std::string vendor{"Unknown"};
		uint32_t vendorID{0};
		std::string name{"Unknown"};
		uint32_t deviceID{0};
		GPUDeviceType deviceType{GPUDeviceType::Other};
		std::string manufacturer{"Unknown"};
		uint32_t manufacturerID{0};
		/** @brief Bytes. */
		uint64_t dedicatedVideoMemory{0};
		std::string bus;
		std::string driver;
		std::string driverVersion;
		bool dedicatedMemory{true};
		bool softwareAdapter{false};
	};

	/** @brief The memory figures of the machine and of the calling process, in bytes. */
	struct SystemMemoryInformation final
	{
		uint64_t totalMemory{0};
		uint64_t freeMemory{0};
		/** @brief Total minus free (0 when free exceeds total). */
		uint64_t usedMemory{0};
		uint64_t currentRSS{0};
		uint64_t peakRSS{0};
	};

	/** @brief What the operating-system query finds. */
	struct OSInformation final
	{
		std::string systemName;
		std::string systemVersion;
		std::string computerName;
		std::string machineUUID;
	};

	/** @brief What the topology query counts. */
	struct ProcessorTopology final
	{
		uint32_t physicalCores{0};
		uint32_t logicalCores{0};
		uint32_t efficiencyCores{0};
		uint32_t performanceCores{0};
	};

	/**
	 * @brief The primary service "SystemInfoService": gathers once, at start-up, the operating system,
	 * processor and graphics adapters of the machine, and offers static memory and path queries.
	 * @note Start-up runs on the thread that starts the primary services; the accessors are read
	 * afterwards from any thread. The static queries are safe from any thread. The readers that take a
	 * system root read the files below that directory ("/" for the running machine), so that a copy of a
	 * machine's /etc, /proc and /sys trees can be inspected as well.
	 */
	class SystemInfo final : public ServiceInterface
	{
		public:

			/** @brief The class identifier, also the service's name and trace tag. */
			static constexpr auto ClassId{"SystemInfoService"};

			/** @brief The setting holding the value of HWLOC_HIDE_ERRORS, and its default. */
			static constexpr auto HWLOCVerbosityKey{"Core/HWLOC/Verbosity"};
			static constexpr auto DefaultHWLOCVerbosity{"2"};

			/** @brief The most graphics adapters listed. */
			static constexpr size_t MaxGPUDevices{8};

			using GPUDeviceList = Base::StaticVector< GPUDevice, MaxGPUDevices >;

			/**
			 * @brief Constructs the service; nothing is queried before initialize().
			 * @param arguments The process's command-line arguments (outlive the service).
			 * @param settings The settings service (outlives the service).
			 * @param systemRoot The directory under which /etc, /proc and /sys are read.
			 */
			SystemInfo (const Arguments & arguments, Settings & settings, std::filesystem::path systemRoot = "/") noexcept;

			/* Operating system. */

			[[nodiscard]]
			const std::string & systemName () const noexcept { return m_systemName; }

			[[nodiscard]]
			const std::string & systemVersion () const noexcept { return m_systemVersion; }

			[[nodiscard]]
			const std::string & computerName () const noexcept { return m_computerName; }

			[[nodiscard]]
			const std::string & machineUUID () const noexcept { return m_machineUUID; }

			/* Processor. */

			[[nodiscard]]
			const std::string & CPUVendor () const noexcept { return m_CPUVendor; }

			/** @brief Always 0 on this platform: the vendor is told by its text. */
			[[nodiscard]]
			uint32_t CPUVendorCode () const noexcept { return m_CPUVendorCode; }

			[[nodiscard]]
			const std::string & CPUName () const noexcept { return m_CPUName; }

			[[nodiscard]]
			int32_t CPUFamily () const noexcept { return m_CPUFamily; }

			[[nodiscard]]
			int32_t CPUModel () const noexcept { return m_CPUModel; }

			[[nodiscard]]
			int32_t CPUStepping () const noexcept { return m_CPUStepping; }

			[[nodiscard]]
			uint32_t physicalCores () const noexcept { return m_physicalCores; }

			[[nodiscard]]
			uint32_t logicalCores () const noexcept { return m_logicalCores; }

			[[nodiscard]]
			uint32_t efficiencyCores () const noexcept { return m_efficiencyCores; }

			[[nodiscard]]
			uint32_t performanceCores () const noexcept { return m_performanceCores; }

			/* Graphics adapters. */

			[[nodiscard]]
			const GPUDeviceList & GPUDevices () const noexcept { return m_GPUDevices; }

			/** @brief Whether the operating-system or the processor query succeeded. */
			[[nodiscard]]
			bool informationFound () const noexcept { return m_informationFound; }

			/* Static queries of the running machine. Any thread. */

			/** @brief The physical memory of the machine in bytes; 0 when it cannot be read. */
			[[nodiscard]]
			static uint64_t getTotalMemory () noexcept;

			/** @brief The free plus inactive memory in bytes; 0 when it cannot be read. */
			[[nodiscard]]
			static uint64_t getFreeMemory () noexcept;

			/** @brief The resident size of the calling process in bytes; 0 when it cannot be read. */
			[[nodiscard]]
			static uint64_t getCurrentRSS () noexcept;

			/** @brief The peak resident size of the calling process in bytes; 0 when it cannot be read. */
			[[nodiscard]]
			static uint64_t getPeakRSS () noexcept;

			/** @brief The four memory queries in one record. */
			[[nodiscard]]
			static SystemMemoryInformation getSystemMemoryInformation () noexcept;

			/** @brief The directory holding the real (symbolic links resolved) executable; empty when it cannot be read. */
			[[nodiscard]]
			static std::filesystem::path getRealApplicationDir () noexcept;

			/** @brief The processor's brand string as the processor reports it; empty when unavailable. */
			[[nodiscard]]
			static std::string platformCPUBrandString () noexcept;

			/* Readers of a system tree, used by the queries above. Any thread. */

			/**
			 * @brief Reads the operating system's description.
			 * @param systemRoot The directory holding etc/os-release (or usr/lib/os-release) and etc/machine-id.
			 * @param kernelRelease The kernel release ("6.1.0-18-amd64"): its leading "major.minor" is the system version.
			 * @param hostName The computer name, or nothing when it could not be read.
			 * @return Nothing, and no trace, when the release has no "major.minor"; otherwise the description.
			 * A missing os-release names the system "Linux"; a missing or malformed machine identifier is traced
			 * as an Error and leaves the UUID empty.
			 */
			[[nodiscard]]
			static std::optional< OSInformation > readOSInformation (const std::filesystem::path & systemRoot, std::string_view kernelRelease, const std::optional< std::string > & hostName);

			/**
			 * @brief Parses the text of an os-release file: KEY=value lines, values plain or in single or double
			 * quotes (with the shell's backslash escapes inside double quotes); comments, blank and malformed lines
			 * are skipped. Control characters of values are replaced by '?'. The last assignment of a key holds.
			 */
			[[nodiscard]]
			static std::map< std::string, std::string > parseOSRelease (std::string_view text);

			/**
			 * @brief Lists the PCI display controllers (class 0x03) below systemRoot/sys/bus/pci/devices, by address.
			 * @return false (traced) when the device directory cannot be listed; true otherwise, also without
			 * adapters. Devices without a readable class are skipped, a missing vendor or device identifier reads 0;
			 * past MaxGPUDevices a Warning is traced and the rest is left out.
			 */
			static bool readGPUDevices (const std::filesystem::path & systemRoot, GPUDeviceList & devices);

			/**
			 * @brief Counts the processing units and cores of the machine's topology, and for hybrid processors
			 * the cores of the most powerful kind (performance) and of the others (efficiency).
			 * @param hideErrors The value put into HWLOC_HIDE_ERRORS before the probe.
			 * @return Nothing (traced as an Error) when the topology cannot be created or loaded.
			 * @note Changes the process environment: call it from the start-up thread only, while no other thread reads it.
			 */
			[[nodiscard]]
			static std::optional< ProcessorTopology > readProcessorTopology (const std::string & hideErrors);

			/** @brief MemTotal of systemRoot/proc/meminfo, in bytes; 0 when missing. */
			[[nodiscard]]
			static uint64_t readTotalMemory (const std::filesystem::path & systemRoot) noexcept;

			/** @brief MemFree plus Inactive of systemRoot/proc/meminfo, in bytes; 0 when MemFree is missing. */
			[[nodiscard]]
			static uint64_t readFreeMemory (const std::filesystem::path & systemRoot) noexcept;

			/** @brief The resident page count of systemRoot/proc/self/statm times the page size; 0 when missing. */
			[[nodiscard]]
			static uint64_t readCurrentRSS (const std::filesystem::path & systemRoot) noexcept;

			/** @brief The report text of a vendor identifier ("Unknown" for vendors not listed). */
			[[nodiscard]]
			static const char * vendorName (uint32_t vendorID) noexcept;

		private:

			bool onInitialize () override;

			bool onTerminate () override;

			/** @brief Kernel, os-release, host name and machine identifier. */
			bool fetchOSInformation ();

			/** @brief Identification and topology of the processor. */
			bool fetchCPUInformation ();

			/** @brief The graphics adapters. */
			bool fetchGPUInformation ();

			/** @brief Traces the adapter summary line at Info level. */
			void traceGPUDevices () const;

			/** @brief The value for HWLOC_HIDE_ERRORS, from the settings (the default is written when missing). */
			[[nodiscard]]
			std::string hwlocVerbosity () const;

			/** @brief Whether the primary services were built for a child process. */
			[[nodiscard]]
			bool belongsToChildProcess () const;

			friend std::ostream & operator<< (std::ostream & out, const SystemInfo & obj);

			const Arguments & m_arguments;
			Settings & m_settings;
			std::string m_systemName;
			std::string m_systemVersion;
			std::string m_computerName;
			std::string m_machineUUID;
			std::string m_CPUVendor{"Unknown"};
			uint32_t m_CPUVendorCode{0};
			std::string m_CPUName{"Unknown"};
			int32_t m_CPUFamily{-1};
			int32_t m_CPUModel{-1};
			int32_t m_CPUStepping{-1};
			uint32_t m_physicalCores{0};
			uint32_t m_logicalCores{0};
			uint32_t m_efficiencyCores{0};
			uint32_t m_performanceCores{0};
			GPUDeviceList m_GPUDevices;
			bool m_informationFound{false};
			std::filesystem::path m_systemRoot;
	};

	/** @brief Writes the report; the memory figures are read at the time of printing. */
	std::ostream & operator<< (std::ostream & out, const SystemInfo & obj);
}
